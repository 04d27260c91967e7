#pragma once
// The answer of a reading route whose server failed: the copy kept in the offline cache
// with the failure's words under "offline", or 502 with them when nothing usable is kept.
#include <string>

#include "core/state.hpp"
#include "http/reply.hpp"

namespace mail {

http::Reply offline_reply(const core::AppState& state, const std::string& account_id, const std::string& key,
                          const std::string& words);

}  // namespace mail
