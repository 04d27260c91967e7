#pragma once
// The framework's checks of a WebSocket upgrade request, made before the handler runs so
// that a refused upgrade never reaches it (and carries the security headers).
#include <optional>

#include "http/reply.hpp"
#include "http/request.hpp"

namespace http {

std::optional<Reply> upgrade_refusal(const Request& req);

}  // namespace http
