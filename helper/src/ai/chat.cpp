// POST /v1/ai/chat: refusals come first, as plain error replies; once the checks pass,
// one worker thread relays the conversation and the answer streams back.
#include "ai/chat.hpp"

#include "ai/claude.hpp"
#include "ai/key.hpp"
#include "ai/local.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"
#include "models/name.hpp"

namespace ai {

namespace {

// Both limits are inclusive: exactly 200 messages or 262144 bytes still pass.
constexpr size_t kMaxMessages = 200;
// In bytes, summed over the messages of every role, including blank ones that are dropped later.
constexpr size_t kMaxContent = 262144;

bool blank(const std::string& text) { return core::trim_unicode(text).empty(); }

// The messages of these roles that say something, in order, content unchanged.
std::vector<ChatMsg> keep(const std::vector<ChatMsg>& all, std::initializer_list<std::string_view> roles) {
    std::vector<ChatMsg> kept;
    for (const auto& m : all) {
        bool wanted = false;
        for (auto role : roles) wanted = wanted || m.role == role;
        if (wanted && !blank(m.content)) kept.push_back(m);
    }
    return kept;
}

}  // namespace

// Shared by ai_chat and agent::chat, so a change to the order or the words of a refusal shows in
// both. The Assistant takes only hosted, key and model from the result and filters the messages
// itself.
std::variant<Prepared, http::Reply> prepare_chat(const core::AppState& state, const ChatBody& body) {
    if (body.messages.empty()) return http::err(413, "too much to send");
    size_t total = 0;
    for (const auto& m : body.messages) total += m.content.size();
    if (total > kMaxContent || body.messages.size() > kMaxMessages) return http::err(413, "too much to send");
    // Both prefixes, "ollama:" and "claude:", are 7 characters long. The length check also keeps
    // substr(7) from throwing; a bare "claude:" passes it with an empty name, which is left to the
    // model check.
    if (body.model.size() < 7) return http::err(400, "unknown provider");
    std::string provider = body.model.substr(0, 7);
    std::string name = body.model.substr(7);

    Prepared out;
    out.model = name;
    if (provider == "ollama:") {
        if (!models::model_ok(name)) return http::err(400, "bad model name");
        // The local runtime accepts system messages within the list, so they keep their place; the
        // hosted branch gathers them apart.
        out.messages = keep(body.messages, {"user", "assistant", "system"});
        return out;
    }
    if (provider != "claude:") return http::err(400, "unknown provider");
    if (!claude_model(name)) return http::err(400, "unknown Claude model");
    // Looked up last, so a wrong model name is reported before a missing key.
    auto key = claude_key(state);
    if (!key) return http::err(400, "add your Anthropic API key in Settings first");
    out.hosted = true;
    out.key = std::move(*key);
    bool first = true;
    // The Messages API takes system text as a field of its own, not as a role. "A" and "B" become
    // "A", a blank line, then "B". The flag, not an empty out.system, marks the first one, so an
    // empty first message still gets its separator.
    for (const auto& m : body.messages) {
        if (m.role != "system") continue;
        if (!first) out.system += "\n\n";
        out.system += m.content;
        first = false;
    }
    out.messages = keep(body.messages, {"user", "assistant"});
    return out;
}

http::Reply ai_chat(const core::AppState& state, const http::Request& req, const ChatBody& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto checked = prepare_chat(state, body);
    if (auto* refusal = std::get_if<http::Reply>(&checked)) return std::move(*refusal);
    auto request = std::get<Prepared>(std::move(checked));
    // The stream's function owns its request by value and captures nothing of body or state, since
    // it can run after this handler has returned.
    return http::ndjson_stream([request = std::move(request)](http::LineSink& sink) {
        if (request.hosted)
            claude_stream(request.key, request.model, request.system, request.messages, sink);
        else
            local_stream(request.model, request.messages, sink);
    });
}

}  // namespace ai
