#pragma once
// The two runs of the Assistant: a model of the local runtime, or a hosted Claude model,
// called again and again with the desktop's tools until it stops asking for them, at
// most 16 times a run. Each writes the run's lines and returns when the run ends; it
// stops early, silently, once the page has gone.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state.hpp"
#include "http/reply.hpp"

namespace agent {

inline constexpr int kMaxModelCalls = 16;
inline constexpr std::string_view kStepLimit = "(Stopped after 16 steps. Say go on to continue.)";
// How long one model call may take, whole.
inline constexpr long kModelSeconds = 600;

// Counts one more model call; once a run has made all of its calls, writes the notice and
// the end instead and answers false. A page that has left (Stop) gets no further call.
inline bool another_call(int& calls_made, http::LineSink& out) {
    if (out.gone()) return false;
    if (calls_made == kMaxModelCalls) {
        if (out.send({{"d", kStepLimit}})) out.send({{"done", true}});
        return false;
    }
    ++calls_made;
    return true;
}

// `messages` are the kept {"content", "role"} messages of the request.
void local(const core::AppState& state, const std::string& model, const nlohmann::json& messages, http::LineSink& out);
void claude(const core::AppState& state, const std::string& key, const std::string& model,
            const nlohmann::json& messages, http::LineSink& out);

}  // namespace agent
