#pragma once
// The offline mail cache: what was last read from each account's server, one JSON value
// per key, in a private file named by the key's digest inside the account's own folder,
// so that removing the folder forgets the account's cache entirely.
#include <filesystem>
#include <optional>
#include <string>

#include "http/json.hpp"

namespace mail {

// mail/cache/<account id>/<first 32 hex digits of sha(key)>.json beside tokens.json.
std::filesystem::path cache_path(const std::filesystem::path& tokens_file, const std::string& account_id,
                                 const std::string& key);
// The stored value, or nothing when it is missing or unreadable.
std::optional<http::json> cache_get(const std::filesystem::path& tokens_file, const std::string& account_id,
                                    const std::string& key);
// Replaces the entry whole; a failure is dropped silently (the reply is the same).
void cache_put(const std::filesystem::path& tokens_file, const std::string& account_id, const std::string& key,
               const http::json& value);

// The same two with the entry's JSON text as it is on disk, for a value too large to hold
// twice more as it passes through the JSON reader or writer (a whole message).
std::optional<std::string> cache_get_text(const std::filesystem::path& tokens_file, const std::string& account_id,
                                          const std::string& key);
void cache_put_text(const std::filesystem::path& tokens_file, const std::string& account_id, const std::string& key,
                    std::string_view text);

}  // namespace mail
