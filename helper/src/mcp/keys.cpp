/*
 * Makes, counts, checks and revokes the keys that agents present as bearer tokens. The four entry
 * points work on one shared list of digests, reached through state.with: key_new appends to it,
 * key_revoke empties it, and key_valid searches it for the digest of the presented key. The three
 * routes first need core::authed to pass and answer 401 otherwise, while key_valid judges by the
 * header value alone.
 */
#include "mcp/keys.hpp"

#include <algorithm>

#include "core/output.hpp"
#include "core/secrets.hpp"
#include "core/tokens.hpp"
#include "http/guard.hpp"
#include "http/json.hpp"

namespace mcp {

using core::AppState;
using core::Inner;

namespace {

constexpr std::string_view kBearer = "Bearer ";
constexpr std::string_view kKeyPrefix = "quor_";
// Two digits for each of the 32 random bytes drawn in key_new; change both together, or key_valid
// refuses every new key.
constexpr size_t kKeyHexDigits = 64;

// Where agents are to connect.
std::string key_url() { return "http://127.0.0.1:" + std::to_string(core::port()) + "/mcp"; }

bool hex_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

bool key_valid(const AppState& state, std::optional<std::string_view> authorization) {
    if (!authorization || !http::visible_ascii(*authorization)) return false;
    auto value = *authorization;
    // The whole value must be exactly 7 + 5 + 64 = 76 bytes, with the scheme's case as written and
    // one space.
    if (value.size() != kBearer.size() + kKeyPrefix.size() + kKeyHexDigits || !value.starts_with(kBearer)) return false;
    auto key = value.substr(kBearer.size());
    if (!key.starts_with(kKeyPrefix) || !hex_digits(key.substr(kKeyPrefix.size()))) return false;
    // The digest covers the key with its prefix, as in key_new, and depends on letter case:
    // capitals pass hex_digits, but a key retyped in capitals matches nothing.
    auto digest = core::sha(key);
    return state.with([&](Inner& in) {
        return std::find(in.mcp_tokens.begin(), in.mcp_tokens.end(), digest) != in.mcp_tokens.end();
    });
}

http::Reply key_info(const AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto count = state.with([](Inner& in) { return in.mcp_tokens.size(); });
    return http::json_reply({{"count", count}, {"url", key_url()}});
}

http::Reply key_new(const AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    std::string key = std::string(kKeyPrefix) + core::hex(core::random_bytes(32));
    // One change at a time, each written through before the next, so the file always
    // matches the list; a failed write leaves the key working until the helper stops.
    auto count = state.with([&](Inner& in) {
        in.mcp_tokens.push_back(core::sha(key));
        core::save_tokens(state.mcp_tokens_file, in.mcp_tokens);
        core::say("Made a Claude Code key (" + std::to_string(in.mcp_tokens.size()) + " in use).");
        return in.mcp_tokens.size();
    });
    return http::json_reply({{"count", count}, {"token", std::move(key)}, {"url", key_url()}});
}

http::Reply key_revoke(const AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    state.with([&](Inner& in) {
        in.mcp_tokens.clear();
        core::save_tokens(state.mcp_tokens_file, in.mcp_tokens);
        core::say("Every Claude Code key is revoked.");
    });
    return http::json_reply({{"count", 0}});
}

}  // namespace mcp
