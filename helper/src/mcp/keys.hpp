#pragma once
// Access keys for outside agents: made, counted and revoked by the paired page (Settings),
// checked by /mcp. Only SHA-256 digests are kept, in memory and in mcp-tokens.json; a key
// leaves the helper once, in the reply that makes it, and is never logged.
#include <optional>
#include <string_view>

#include "core/state.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace mcp {

http::Reply key_info(const core::AppState& state, const http::Request& req);
http::Reply key_new(const core::AppState& state, const http::Request& req);
http::Reply key_revoke(const core::AppState& state, const http::Request& req);

// Whether an Authorization value is "Bearer " and a key whose digest is kept.
bool key_valid(const core::AppState& state, std::optional<std::string_view> authorization);

}  // namespace mcp
