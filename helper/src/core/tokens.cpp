/*
 * Keeps the list of token digests in a JSON file and checks a request's bearer token against the
 * digests held in the shared state. The token itself is hashed before the lookup, so the plain
 * text is never compared or stored here.
 */
#include "core/tokens.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/private_file.hpp"
#include "core/secrets.hpp"
#include "http/guard.hpp"
#include "http/json.hpp"

namespace core {

std::vector<std::string> load_tokens(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, malformed JSON gives a discarded value, which fails the array test
    // below.
    auto value = http::json::parse(text.str(), nullptr, false);
    if (!value.is_array()) return {};
    std::vector<std::string> out;
    for (auto& item : value) {
        // One item that is not a string empties the whole result, not just that item.
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::string> save_tokens(const std::filesystem::path& file, const std::vector<std::string>& list) {
    return save_file_private(file, http::dump(http::json(list)));
}

bool authed(const AppState& state, const http::Request& req) {
    auto value = req.header("authorization");
    // 71 is the 7 characters of "Bearer " plus a token of 64.
    if (!value || value->size() != 71 || !http::visible_ascii(*value) || !value->starts_with("Bearer ")) return false;
    auto digest = sha(value->substr(7));
    return state.with([&](Inner& inner) {
        return std::find(inner.tokens.begin(), inner.tokens.end(), digest) != inner.tokens.end();
    });
}

}  // namespace core
