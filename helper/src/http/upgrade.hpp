#pragma once
// The framework's checks of a WebSocket upgrade request, made before the handler runs so
// that a refused upgrade never reaches it (and carries the security headers).
#include <optional>

#include "http/reply.hpp"
#include "http/request.hpp"

namespace http {

// http_version: 10 for HTTP/1.0, 11 for HTTP/1.1.
std::optional<Reply> upgrade_refusal(const Request& req, unsigned http_version);

}  // namespace http
