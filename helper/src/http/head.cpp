/*
 * Refuses request heads by field count and body framing, and cuts a request target into authority,
 * path and query without decoding any of them.
 */
#include "http/head.hpp"

namespace http {

Reply malformed_head() { return text_reply(400, "Malformed request head"); }
Reply head_too_large() { return text_reply(431, "Request header fields too large"); }

std::optional<Reply> head_refusal(const Request& req) {
    // Exactly kMaxFields fields still pass.
    if (req.headers.size() > kMaxFields) return head_too_large();
    // Two readings of where the body ends would let a second request hide inside the first.
    if (req.header_count("content-length") > 1) return malformed_head();
    if (auto coding = req.header("transfer-encoding")) {
        // The whole value must match, so a list such as "gzip, chunked" is refused too.
        if (req.header_count("transfer-encoding") > 1 || !name_equals(*coding, "chunked")) return malformed_head();
        if (req.header("content-length")) return malformed_head();
    }
    return std::nullopt;
}

Target split_target(std::string_view target) {
    Target out;
    std::string_view rest = target;
    constexpr std::string_view scheme = "http://";
    if (rest.size() >= scheme.size() && name_equals(rest.substr(0, scheme.size()), scheme)) {
        rest.remove_prefix(scheme.size());
        auto end = rest.find_first_of("/?");
        out.authority = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // Only the first "?" divides: "/a?b?c" gives "/a" and "b?c".
    auto q = rest.find('?');
    out.path = std::string(rest.substr(0, q));
    // "http://host:port" and "http://host:port?q" ask for the root.
    if (out.authority && out.path.empty()) out.path.push_back('/');
    if (q != std::string_view::npos) out.query = std::string(rest.substr(q + 1));
    return out;
}

}  // namespace http
