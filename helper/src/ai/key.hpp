#pragma once
// The user's Anthropic API key: kept in the secret store where one answers, else (and in
// earlier installations) in ai.json beside tokens.json, owner-only. The page can set,
// clear and ask for its last four characters; it never gets the key back.
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace ai {

// Body of POST /v1/ai/key.
struct KeyBody {
    std::string key;
    static bool read(http::Fields& f, KeyBody& b) { return f.req("key", b.key); }
};

// The stored key, or nothing; every failure to read counts as no key.
std::optional<std::string> claude_key(const core::AppState& state);

// GET /v1/ai/key: {"set": false} or {"ends": last four characters, "set": true}.
http::Reply ai_key_get(const core::AppState& state, const http::Request& req);
// POST /v1/ai/key: stores a key, or clears it when the key is empty.
http::Reply ai_key_set(const core::AppState& state, const http::Request& req, const KeyBody& body);

}  // namespace ai
