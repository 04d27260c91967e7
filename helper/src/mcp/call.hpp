#pragma once
// The one place where tools run, for outside agents and the Assistant alike: each tool's
// argument checks, the home-folder tools here in the helper, the desktop tools through the
// desk bridge.
#include <functional>
#include <string_view>

#include "core/state.hpp"
#include "mcp/outcome.hpp"

namespace mcp {

using Done = std::function<void(Outcome)>;

// Runs one tool and hands its outcome to `done`, once. `args` is the call's arguments;
// anything but an object counts as none. The tools that need no page run in the calling
// thread and may block there (file work); `done` then runs before this returns. The tools
// that need the page return at once, and `done` runs when the page has answered, on
// another thread: it must not block.
void call(const core::AppState& state, std::string_view name, const nlohmann::json& args, Done done);

// The same, waiting for the outcome: for threads that may block (the Assistant's run).
Outcome call(const core::AppState& state, std::string_view name, const nlohmann::json& args);

}  // namespace mcp
