#pragma once
// Small local models often write a tool call as JSON in their text, or only say what
// they will do next. These read such replies so the local loop can act on them.
#include <string_view>

#include <nlohmann/json.hpp>

namespace agent {

// The tool calls written in a reply's text (an optional ```json fence around lines that
// each hold one {"name", "arguments"} object of a known tool), as
// {"function": {"arguments", "name"}} objects; none unless every line is such a call.
nlohmann::json calls_in_text(std::string_view text);

// Whether the reply's end announces an action ("I'll ...", "let me ...") without asking
// the person anything.
bool says_next_step(std::string_view text);

}  // namespace agent
