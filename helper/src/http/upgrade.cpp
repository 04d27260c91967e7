#include "http/upgrade.hpp"

#include <string>

namespace http {

namespace {
// Whether a comma-separated header value holds the token, compared without case.
bool has_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        auto comma = value.find(',');
        auto part = value.substr(0, comma);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (name_equals(part, token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}
}  // namespace

std::optional<Reply> upgrade_refusal(const Request& req) {
    if (req.method != "GET") return text_reply(405, "Request method must be `GET`");
    auto connection = req.header("connection");
    if (!connection || !has_token(*connection, "upgrade"))
        return text_reply(400, "Connection header did not include 'upgrade'");
    auto upgrade = req.header("upgrade");
    if (!upgrade || !name_equals(*upgrade, "websocket"))
        return text_reply(400, "`Upgrade` header did not include 'websocket'");
    auto version = req.header("sec-websocket-version");
    if (!version || *version != "13")
        return text_reply(400, "`Sec-WebSocket-Version` header did not include '13'");
    if (!req.header("sec-websocket-key")) return text_reply(400, "`Sec-WebSocket-Key` header missing");
    return std::nullopt;
}

}  // namespace http
