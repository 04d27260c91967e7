/*
 * Stores and reads back JSON text on disk, one file for each account and key. The JSON pair is a
 * thin layer over the text pair, and both find their file through cache_path, so what one pair
 * writes the other can read. Reads answer trouble with an empty optional and writes report none,
 * so callers must be ready for an entry that isn't there.
 */
#include "mail/cache.hpp"

#include <algorithm>
#include <fstream>

#include "core/private_file.hpp"
#include "core/secrets.hpp"

namespace mail {

namespace fs = std::filesystem;

fs::path cache_path(const fs::path& tokens_file, const std::string& account_id, const std::string& key) {
    return tokens_file.parent_path() / "mail" / "cache" / account_id / (core::sha(key).substr(0, 32) + ".json");
}

std::optional<std::string> cache_get_text(const fs::path& tokens_file, const std::string& account_id,
                                          const std::string& key) {
    // Opened at the end so that tellg gives the size; a position of -1 on failure is clamped to 0
    // before it sizes the string.
    std::ifstream in(cache_path(tokens_file, account_id, key), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string text(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    // A short read fails the whole call, so cut-off text is not returned. An empty file yields
    // empty text, which cache_get then fails to parse and reports as nothing.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    return text;
}

std::optional<http::json> cache_get(const fs::path& tokens_file, const std::string& account_id, const std::string& key) {
    auto text = cache_get_text(tokens_file, account_id, key);
    if (!text) return std::nullopt;
    try {
        return http::json::parse(*text);
    } catch (const http::json::exception&) {
        return std::nullopt;
    }
}

void cache_put_text(const fs::path& tokens_file, const std::string& account_id, const std::string& key,
                    std::string_view text) {
    auto path = cache_path(tokens_file, account_id, key);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The account's folder is private too: names of folders can say a lot.
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    core::save_file_private(path, text);
}

void cache_put(const fs::path& tokens_file, const std::string& account_id, const std::string& key,
               const http::json& value) {
    cache_put_text(tokens_file, account_id, key, http::dump(value));
}

}  // namespace mail
