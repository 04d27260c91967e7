#pragma once
// /mcp: JSON-RPC 2.0 over HTTP POST for outside coding agents, in the manner of MCP's
// Streamable HTTP transport without sessions: every answer is plain JSON in the same
// response, nothing is remembered between requests, and tools may be called without
// `initialize`.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/state.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"
#include "http/router.hpp"

namespace mcp {

// A batch runs at most this many messages; each one past them is answered with an error
// that says so, and runs nothing.
inline constexpr size_t kBatchMessagesMost = 1000;
// Once a batch's replies (answers and errors alike) come to this many bytes, one error
// stands for every message left, and none of them runs: a body of a few kilobytes must
// not make an answer of gigabytes, nor a body of two megabytes one of a hundred.
inline constexpr size_t kBatchAnswerBytes = 16 * 1024 * 1024;
// How many requests with a key are answered at once, and how many body bytes they may hold
// between them; the rest wait their turn before their body is read, within the request's
// time. Each may hold an answer of about kBatchAnswerBytes until a slow reader has taken
// it, so this bounds what agents can make the helper hold. A request waiting on the page
// holds no turn while its body and the answers it holds fit in those bytes beside the
// others'; a batch takes a turn again before it goes on.
inline constexpr size_t kRequestsAtOnce = 16;
inline constexpr size_t kBodyBytesAtOnce = 2 * http::kBodyLimit;

// What the framework does for POST /mcp before the handler runs: refuses browser pages and
// callers without a key from the head alone (taking no turn, reading no body), gives
// agents' requests their turns, and answers one whose time ran out while it waited.
void admit(http::Route& route, const core::AppState& state);

// POST /mcp: refuses browser pages, then checks the key, then answers the message or batch
// (later, without a thread waiting, while a tool waits for the desktop page).
http::Reply endpoint(const core::AppState& state, const http::Request& req);
// GET /mcp, which would ask for an event stream: 405.
http::Reply endpoint_get();

nlohmann::json rpc_err(const nlohmann::json& id, std::int64_t code, std::string_view message);

// The text an agent reads for a tool's JSON value: two-space indents, keys in byte order.
std::string pretty(const nlohmann::json& value);

}  // namespace mcp
