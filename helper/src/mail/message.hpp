#pragma once
// One whole message: from the offline cache when it is there, else read from the server
// by UID and kept in the cache for every later view.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/state.hpp"
#include "http/json.hpp"
#include "mail/account.hpp"
#include "mail/mime.hpp"

namespace mail {

struct Raw {
    std::optional<std::string> bytes;
    std::string error;  // the words for the user when bytes is empty
};

// mark_seen: a read from the server opens the folder with SELECT and, once the whole
// message is here, marks it read; otherwise EXAMINE leaves it as it was. Either way it is
// fetched with BODY.PEEK[], so a fetch that fails marks nothing.
Raw fetch_raw(const core::AppState& state, const Account& account, const std::string& folder, std::uint32_t uid,
              bool mark_seen);

// The bytes of a text of hex digit pairs (either case); nullopt for anything else.
std::optional<std::string> unhex(std::string_view text);

// The message reply of the reading route.
http::json full(std::uint32_t uid, const Parsed& message);

// The attachment's file name as it may go into a header: no control characters, no
// double quotes or backslashes, nothing outside printable ASCII.
std::string clean_file_name(std::string_view name);

}  // namespace mail
