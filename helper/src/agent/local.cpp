// The local run: the runtime's /api/chat, not streamed, with the tools in its function
// form. Small models often write calls as JSON text or only announce what they will do,
// so the run reads calls from the text too and nudges a model that announced and stopped.
#include <set>

#include "agent/loops.hpp"
#include "agent/member.hpp"
#include "agent/model_call.hpp"
#include "agent/text_calls.hpp"
#include "agent/tool.hpp"
#include "core/text.hpp"
#include "http/json.hpp"
#include "mcp/catalogue.hpp"
#include "runtime/runtime.hpp"

namespace agent {

using nlohmann::json;

namespace {

constexpr int kMaxNudges = 2;
constexpr std::string_view kNudge = "Go ahead and do that now: call the tool, with an exact path from what you listed.";

json local_tools() {
    json list = json::array();
    json tools = mcp::tools();
    if (!tools.is_array()) return list;
    for (const auto& tool : tools)
        list.push_back({{"function",
                         {{"description", member(tool, "description")},
                          {"name", member(tool, "name")},
                          {"parameters", member(tool, "inputSchema")}}},
                        {"type", "function"}});
    return list;
}

// Models that think aloud unless told not to, which a tool loop has no use for.
bool thinks(const std::string& model) { return model.starts_with("qwen3") || model.find("deepseek-r1") != std::string::npos; }

// The same call twice in one reply runs once.
json without_repeats(const json& calls) {
    json kept = json::array();
    std::set<std::string> seen;
    for (const auto& call : calls)
        if (seen.insert(http::dump(member(call, "function"))).second) kept.push_back(call);
    return kept;
}

// A call's arguments: an object as it is, a text read as JSON (whatever it holds), else {}.
json arguments_of(const json& function) {
    const json& args = member(function, "arguments");
    if (args.is_object()) return args;
    if (args.is_string()) {
        auto parsed = http::parse_body_text(args.get_ref<const std::string&>());
        if (parsed.value) return std::move(*parsed.value);
    }
    return json::object();
}

}  // namespace

void local(const core::AppState& state, const std::string& model, const json& messages, http::LineSink& out) {
    json conversation = json::array({{{"content", system(state)}, {"role", "system"}}});
    for (const auto& m : messages) conversation.push_back(m);
    const json tools = local_tools();
    auto still_there = [&out] { return !out.gone(); };
    int calls_made = 0;
    int nudges = 0;
    std::uint64_t n = 0;

    for (;;) {
        if (!another_call(calls_made, out)) return;
        json body = {{"messages", conversation}, {"model", model}, {"options", {{"num_ctx", 8192}, {"temperature", 0.2}}},
                     {"stream", false}, {"tools", tools}};
        if (thinks(model)) body["think"] = false;
        auto reply = blocking_post(runtime::url() + "/api/chat", {}, body, kModelSeconds, still_there);
        if (auto* error = std::get_if<std::string>(&reply)) {
            out.send({{"error", "the local model didn't answer: " + *error}});
            return;
        }

        const json& message = member(std::get<json>(reply), "message");
        const json& content = member(message, "content");
        const json& listed = member(message, "tool_calls");
        std::string text(content.is_string() ? core::trim_unicode(content.get_ref<const std::string&>()) : "");
        json written = calls_in_text(text);
        if (!text.empty() && written.empty() && !out.send({{"d", text}})) return;

        bool from_list = listed.is_array() && !listed.empty();
        json calls = without_repeats(from_list ? listed : written);
        if (!calls.empty() && !from_list)
            conversation.push_back({{"content", ""}, {"role", "assistant"}, {"tool_calls", calls}});
        else
            conversation.push_back({{"content", content}, {"role", "assistant"}, {"tool_calls", listed}});

        for (const auto& call : calls) {
            ++n;
            const json& function = member(call, "function");
            const json& name_field = member(function, "name");
            std::string name = name_field.is_string() ? name_field.get<std::string>() : "";
            auto step = run_tool(state, name, arguments_of(function), n, out);
            if (step.ended) return;
            conversation.push_back({{"content", shorten(step.result)}, {"role", "tool"}, {"tool_name", name}});
            if (step.ok) nudges = 0;
        }
        if (!calls.empty()) continue;

        if (nudges < kMaxNudges && (says_next_step(text) || (nudges > 0 && text.empty()))) {
            ++nudges;
            conversation.push_back({{"content", kNudge}, {"role", "user"}});
            continue;
        }
        out.send({{"done", true}});
        return;
    }
}

}  // namespace agent
