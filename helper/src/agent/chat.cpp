#include "agent/chat.hpp"

#include "agent/loops.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"

namespace agent {

using nlohmann::json;

json kept_messages(const std::vector<Msg>& messages) {
    json kept = json::array();
    for (const auto& m : messages) {
        if (m.role != "user" && m.role != "assistant") continue;
        if (core::trim_unicode(m.content).empty()) continue;
        kept.push_back({{"content", m.content}, {"role", m.role}});
    }
    return kept;
}

http::Reply chat(const core::AppState& state, const http::Request& req, const Body& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    // The chat relay's checks are the Assistant's too, in the same order and words: the
    // limits, the provider, the model name, then the stored key for hosted models.
    auto checked = ai::prepare_chat(state, body);
    if (auto* refusal = std::get_if<http::Reply>(&checked)) return std::move(*refusal);
    auto run = std::get<ai::Prepared>(std::move(checked));
    return http::ndjson_stream([state, run = std::move(run), kept = kept_messages(body.messages)](http::LineSink& out) {
        if (run.hosted)
            claude(state, run.key, run.model, kept, out);
        else
            local(state, run.model, kept, out);
    });
}

}  // namespace agent
