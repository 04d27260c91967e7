/*
 * Answers from the cache when a server call has failed.
 */
#include "mail/offline.hpp"

#include "mail/cache.hpp"

namespace mail {

http::Reply offline_reply(const core::AppState& state, const std::string& account_id, const std::string& key,
                          const std::string& words) {
    auto kept = cache_get(state.tokens_file, account_id, key);
    // Only an object can take the extra field, so other kept values count as missing.
    if (!kept || !kept->is_object()) return http::err(502, words);
    (*kept)["offline"] = words;
    return http::json_reply(*kept);
}

}  // namespace mail
