#pragma once
// The nine tools an outside agent (or the Assistant) may use, as MCP describes tools:
// name, title, description, input schema and behaviour hints. Describing only; the tools
// run in `call`.
#include <nlohmann/json.hpp>

namespace mcp {

// A fresh array of the nine tool objects, in the order agents see them.
nlohmann::json tools();

// The app ids `open_app` accepts, in the order its schema lists them.
inline constexpr const char* kOpenableApps[] = {"terminal", "files",    "workbench", "assistant",
                                               "mail",     "settings", "monitor",   "about"};

}  // namespace mcp
