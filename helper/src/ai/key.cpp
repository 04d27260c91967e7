// The hosted-model key. The helper keeps it nowhere in memory: every use reads the store
// anew, so a key set or cleared counts from the next request on.
#include "ai/key.hpp"

#include <cstdlib>

#include "core/file_text.hpp"
#include "core/private_file.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"
#include "keyring/keyring.hpp"

namespace ai {

namespace {

namespace fs = std::filesystem;

const keyring::Attributes kItem = {{"kind", "anthropic-api-key"}};
constexpr const char* kItemLabel = "Corvane OS: Anthropic API key";

// Anthropic's API keys begin with these seven characters; a setting in case that changes.
std::string key_prefix() {
    const char* setting = std::getenv("QUOR_ANTHROPIC_KEY_PREFIX");
    if (setting && std::string_view(setting).size() == 7) return setting;
    return "sk-ant-";
}

fs::path key_file(const core::AppState& state) { return state.tokens_file.parent_path() / "ai.json"; }

// The key in ai.json: the fallback store, and where earlier installations kept it.
std::optional<std::string> file_key(const core::AppState& state) {
    auto text = core::read_whole(key_file(state), 65536);
    if (!text) return std::nullopt;
    auto value = http::json::parse(*text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto it = value.find("anthropic_key");
    if (it == value.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

bool write_file_key(const core::AppState& state, const std::string& key) {
    return !core::save_file_private(key_file(state), http::dump({{"anthropic_key", key}}));
}

bool key_ok(std::string_view key) {
    if (key.size() < 40 || key.size() > 300) return false;
    if (key.substr(0, 7) != key_prefix()) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> claude_key(const core::AppState& state) {
    auto stored = keyring::lookup(kItem);
    if (stored.secret && !stored.secret->empty()) return stored.secret;
    return file_key(state);
}

http::Reply ai_key_get(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto key = claude_key(state);
    if (!key) return http::json_reply({{"set", false}});
    return http::json_reply({{"ends", core::last_chars(*key, 4)}, {"set", true}});
}

http::Reply ai_key_set(const core::AppState& state, const http::Request& req, const KeyBody& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    std::string key(core::trim_unicode(body.key));
    if (!key.empty() && !key_ok(key))
        return http::err(400, "that doesn't look like an Anthropic API key (" + key_prefix() + "\u2026)");

    auto outcome = key.empty() ? keyring::clear(kItem) : keyring::store(kItem, kItemLabel, key);
    switch (outcome) {
    case keyring::Outcome::done:
        // Once the store holds the key, no copy stays in the clear.
        if (file_key(state)) write_file_key(state, "");
        break;
    case keyring::Outcome::no_store:
        if (!write_file_key(state, key)) return http::err(500, "can't save it");
        break;
    case keyring::Outcome::failed:
        return http::err(500, "can't save it");
    }
    return http::json_reply({{"set", !key.empty()}});
}

}  // namespace ai
