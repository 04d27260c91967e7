#pragma once
// The check every request passes before routing, and the headers every other reply gets.
#include <array>
#include <cstdint>
#include <string>
#include <optional>

#include "http/reply.hpp"
#include "http/request.hpp"

namespace http {

// 421 "wrong host" or 403 "wrong origin" (both without the security headers), or nothing.
// An absolute-form target's authority must name this server as the Host header must.
std::optional<Reply> guard(const Request& req, std::uint16_t port,
                           std::optional<std::string_view> authority = std::nullopt);

// Whether a Host value (or an absolute-form target's authority) names this server: visible
// ASCII, exactly "127.0.0.1:" or "localhost:" and the port.
bool own_host(std::string_view host, std::uint16_t port);

// True for text of visible ASCII characters, space or tab.
bool visible_ascii(std::string_view text);

// The two origins the page is served under: http://127.0.0.1:{port} and http://localhost:{port}.
std::array<std::string, 2> own_origins(std::uint16_t port);
// Whether an Origin value is byte for byte one of them.
bool own_origin(std::string_view origin, std::uint16_t port);

// The five security headers, in the order they are sent.
extern const std::pair<const char*, const char*> kSecurityHeaders[5];

// Replaces any same-named header, then appends the five in order.
void secure(Reply& reply);

}  // namespace http
