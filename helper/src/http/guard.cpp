/*
 * Compares a request's Host, any absolute-form authority and its Origin with the two loopback
 * names at the given port, and yields a refusal or nothing. The matches are exact and
 * case-sensitive, so the port must be written out. Reply headers are handled apart from this, in
 * secure.
 */
#include "http/guard.hpp"

#include <algorithm>
#include <string>

namespace http {

const std::pair<const char*, const char*> kSecurityHeaders[5] = {
    {"cache-control", "no-store"},
    {"x-content-type-options", "nosniff"},
    {"x-frame-options", "DENY"},
    {"referrer-policy", "no-referrer"},
    {"cross-origin-resource-policy", "same-origin"},
};

bool visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
}

std::array<std::string, 2> own_origins(std::uint16_t port) {
    auto p = std::to_string(port);
    return {"http://127.0.0.1:" + p, "http://localhost:" + p};
}

bool own_origin(std::string_view origin, std::uint16_t port) {
    auto origins = own_origins(port);
    return origin == origins[0] || origin == origins[1];
}

bool own_host(std::string_view host, std::uint16_t port) {
    auto p = std::to_string(port);
    return visible_ascii(host) && (host == "127.0.0.1:" + p || host == "localhost:" + p);
}

std::optional<Reply> guard(const Request& req, std::uint16_t port, std::optional<std::string_view> authority) {
    auto host = req.header("host");
    // A missing Host is refused like a wrong one, and the authority is checked besides Host, not
    // instead of it.
    if (!host || !own_host(*host, port) || (authority && !own_host(*authority, port))) {
        Reply r = err(421, "wrong host");
        r.secured = false;
        return r;
    }
    auto origin = req.header("origin");
    // A request without an Origin passes; "null" or an https origin gets 403.
    if (origin && (!visible_ascii(*origin) || !own_origin(*origin, port))) {
        Reply r = err(403, "wrong origin");
        r.secured = false;
        return r;
    }
    return std::nullopt;
}

void secure(Reply& reply) {
    auto& h = reply.headers;
    for (auto& [name, value] : kSecurityHeaders) {
        // Removes every match, so a name set twice leaves no copy beside the one appended below.
        h.erase(std::remove_if(h.begin(), h.end(), [&](auto& kv) { return name_equals(kv.first, name); }), h.end());
    }
    for (auto& [name, value] : kSecurityHeaders) h.emplace_back(name, value);
}

}  // namespace http
