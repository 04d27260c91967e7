#pragma once
// /mcp: JSON-RPC 2.0 over HTTP POST for outside coding agents, in the manner of MCP's
// Streamable HTTP transport without sessions: every answer is plain JSON in the same
// response, nothing is remembered between requests, and tools may be called without
// `initialize`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace mcp {

// POST /mcp: refuses browser pages, then checks the key, then answers the message or batch
// (later, without a thread waiting, while a tool waits for the desktop page).
http::Reply endpoint(const core::AppState& state, const http::Request& req);
// GET /mcp, which would ask for an event stream: 405.
http::Reply endpoint_get();

nlohmann::json rpc_err(const nlohmann::json& id, std::int64_t code, std::string_view message);

// The text an agent reads for a tool's JSON value: two-space indents, keys in byte order.
std::string pretty(const nlohmann::json& value);

}  // namespace mcp
