#pragma once
// One tool step of a run: the page is told the step begins, a file write or a line for
// the Terminal waits for the person's yes, the tool runs through the same dispatcher as
// an outside agent's call, and the page is told how it ended. Questions wait in the
// table the desk bridge uses, so /v1/agent/answer (or a desk reply) completes them.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state.hpp"
#include "http/reply.hpp"

namespace agent {

// How long a question waits for its answer.
inline constexpr std::chrono::seconds kAnswerWait{300};
// What the model is told when the person says no (or never answers).
inline constexpr std::string_view kRefused = "The user said no to this. Ask what they want instead.";

// How a step went, for the loop.
struct Step {
    bool ended = false;  // the page has gone: the run stops here
    bool ok = false;
    nlohmann::json result;
};

// Whether the tool changes something the person must allow first.
bool needs_approval(std::string_view tool);

// Runs step n of a run: args are handed to the tool unchanged. Blocks while a question
// waits and while the tool runs.
Step run_tool(const core::AppState& state, const std::string& name, const nlohmann::json& args, std::uint64_t n,
              http::LineSink& out);

// What the model is told of a result: an object's "error" text, else the compact JSON,
// cut to at most 12,000 bytes on a character boundary with a note of the cut.
std::string shorten(const nlohmann::json& result);

}  // namespace agent
