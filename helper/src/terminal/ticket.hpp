#pragma once
// One-use terminal tickets: the paired page trades its token for one, then opens the
// terminal's WebSocket with it (a browser cannot set headers on a WebSocket).
#include <string>
#include <string_view>

#include "core/state.hpp"

namespace terminal {

// A new ticket (48 lower-case hex characters), after dropping those 30 seconds old.
std::string issue_ticket(const core::AppState& state);

// Takes the ticket out; true when it was there and younger than 30 whole seconds. A
// presented ticket is used up either way, and of two racing redemptions one wins.
bool redeem_ticket(const core::AppState& state, std::string_view ticket);

}  // namespace terminal
