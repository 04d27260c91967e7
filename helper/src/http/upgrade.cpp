/*
 * Decides whether a request may become a WebSocket session: the answer is the refusal to send, or
 * nothing when it may go ahead. The checks run in a fixed order and the first to fail picks the
 * reply, 405 for the method and 400 for the rest. No state is kept between calls.
 */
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
        // Needed to end the loop: npos + 1 wraps to 0, so the last part would be looked at
        // forever.
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// A key is the base64 form of 16 bytes: 22 characters of the alphabet and "==".
bool well_formed_key(std::string_view key) {
    // The length is tested first, since substr(22) throws on a key shorter than 22.
    if (key.size() != 24 || key.substr(22) != "==") return false;
    for (char c : key.substr(0, 22)) {
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet) return false;
    }
    return true;
}
}  // namespace

std::optional<Reply> upgrade_refusal(const Request& req, unsigned http_version) {
    if (req.method != "GET") return text_reply(405, "Request method must be `GET`");
    if (http_version != 11) return text_reply(400, "WebSocket upgrades need HTTP/1.1");
    auto connection = req.header("connection");
    // A list is accepted here: "keep-alive, Upgrade" passes on its second part, once the space is
    // trimmed.
    if (!connection || !has_token(*connection, "upgrade"))
        return text_reply(400, "Connection header did not include 'upgrade'");
    auto upgrade = req.header("upgrade");
    if (!upgrade || !name_equals(*upgrade, "websocket"))
        return text_reply(400, "`Upgrade` header did not include 'websocket'");
    auto version = req.header("sec-websocket-version");
    if (!version || *version != "13")
        return text_reply(400, "`Sec-WebSocket-Version` header did not include '13'");
    auto key = req.header("sec-websocket-key");
    if (!key) return text_reply(400, "`Sec-WebSocket-Key` header missing");
    // A repeated key header is refused even when the key just read is well formed.
    if (req.header_count("sec-websocket-key") > 1 || !well_formed_key(*key))
        return text_reply(400, "`Sec-WebSocket-Key` header is not the base64 form of 16 bytes");
    return std::nullopt;
}

}  // namespace http
