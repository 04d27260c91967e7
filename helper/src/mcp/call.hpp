#pragma once
// The one place where tools run, for outside agents and the Assistant alike: each tool's
// argument checks, the home-folder tools here in the helper, the desktop tools through the
// desk bridge.
#include <string_view>

#include "core/state.hpp"
#include "mcp/outcome.hpp"

namespace mcp {

// Runs one tool. `args` is the call's arguments; anything but an object counts as none.
// May wait for the desk page (never call it on an I/O thread).
Outcome call(const core::AppState& state, std::string_view name, const nlohmann::json& args);

}  // namespace mcp
