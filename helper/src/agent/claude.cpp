// The hosted run: the Messages API, not streamed, with the tools in its own form. Only
// the API's tool uses count; all results of one reply go back in one user turn.
#include "agent/loops.hpp"
#include "agent/member.hpp"
#include "agent/model_call.hpp"
#include "agent/tool.hpp"
#include "ai/claude.hpp"
#include "core/text.hpp"
#include "mcp/catalogue.hpp"

namespace agent {

using nlohmann::json;

namespace {

// Compared with the bare model name, after prepare_chat has cut off the "claude:" prefix.
constexpr std::string_view kHaiku = "claude-haiku-5-5";

// Renames the catalogue's inputSchema to input_schema, the spelling the Messages API reads. A
// catalogue that isn't an array gives an empty list, so the run goes on without tools.
json hosted_tools() {
    json list = json::array();
    json tools = mcp::tools();
    if (!tools.is_array()) return list;
    for (const auto& tool : tools)
        list.push_back({{"description", member(tool, "description")},
                        {"input_schema", member(tool, "inputSchema")},
                        {"name", member(tool, "name")}});
    return list;
}

// The key goes only in its header: if an answer ever echoes it, it is blanked out before
// any words reach the page.
std::string without_key(std::string text, const std::string& key) {
    // An empty key has to leave here: find("") matches at once every time, so the loop below would
    // insert "[key]" without end.
    if (key.empty()) return text;
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), "[key]");
    return text;
}

}  // namespace

void claude(const core::AppState& state, const std::string& key, const std::string& model, const json& messages,
            http::LineSink& out) {
    // Settled before any request is built, so the key isn't sent when there is no accepted
    // address.
    auto address = ai::api_address();
    if (!address) {
        out.send({{"error", "Anthropic: the API address is neither https nor this machine"}});
        return;
    }
    // The API keeps nothing between calls, so this copy grows by an assistant turn and a user turn
    // per tool round and is sent whole each time.
    json conversation = messages;
    const json tools = hosted_tools();
    // Switches the beta header and the body's "fallbacks" field together; the field depends on the
    // header, so change both or neither.
    const bool fallback = model != kHaiku;
    std::vector<std::pair<std::string, std::string>> headers = {{"x-api-key", key}, {"anthropic-version", "2026-10-21"}};
    if (fallback) headers.emplace_back("anthropic-beta", "server-side-fallback-2026-07-01");
    auto still_there = [&out] { return !out.gone(); };
    int calls_made = 0;
    std::uint64_t n = 0;

    for (;;) {
        // At the limit another_call has already written the notice and the end line, so returning
        // is enough.
        if (!another_call(calls_made, out)) return;
        json body = {{"max_tokens", 16000}, {"messages", conversation}, {"model", model},
                     {"output_config", {{"effort", "medium"}}}, {"system", system(state)}, {"tools", tools}};
        if (fallback) body["fallbacks"] = "default";
        auto reply = blocking_post(*address + "/v1/messages", headers, body, kModelSeconds, still_there);
        if (auto* error = std::get_if<std::string>(&reply)) {
            out.send({{"error", "Anthropic: " + without_key(*error, key)}});
            return;
        }

        const json& answer = std::get<json>(reply);
        const json& content = member(answer, "content");
        // Content that isn't an array becomes an empty one, so both loops below run on nothing and
        // the turn pushed back still has a valid list.
        json blocks = content.is_array() ? content : json::array();
        for (const auto& block : blocks) {
            if (member(block, "type") != "text") continue;
            const json& text = member(block, "text");
            std::string shown(text.is_string() ? core::trim_unicode(text.get_ref<const std::string&>()) : "");
            // Text goes out before the stop reason is looked at, so words that came with a refusal
            // or a tool request still reach the page.
            if (!shown.empty() && !out.send({{"d", shown}})) return;
        }
        const json& stop = member(answer, "stop_reason");
        if (stop == "refusal") {
            out.send({{"error", "Claude declined this request."}});
            return;
        }
        // The blocks go back unaltered, tool_use ones included, and before the results: the API
        // matches each tool_result to a tool_use id in the assistant turn just before it.
        conversation.push_back({{"content", blocks}, {"role", "assistant"}});

        json uses = json::array();
        for (const auto& block : blocks)
            if (member(block, "type") == "tool_use") uses.push_back(block);
        // Both conditions count. A reply cut off by max_tokens may hold a tool_use block with
        // incomplete input, and it ends the run here instead of being run.
        if (stop != "tool_use" || uses.empty()) {
            out.send({{"done", true}});
            return;
        }
        json results = json::array();
        for (const auto& use : uses) {
            // Counts through the whole run, not per reply: two tools in the first reply are steps
            // 1 and 2, and the next reply starts at 3. The page pairs a result with its step by
            // this number.
            ++n;
            const json& name_field = member(use, "name");
            // A name that isn't text becomes "" and still goes through run_tool, so its id gets a
            // result like the others.
            std::string name = name_field.is_string() ? name_field.get<std::string>() : "";
            auto step = run_tool(state, name, member(use, "input"), n, out);
            if (step.ended) return;
            results.push_back({{"content", shorten(step.result)},
                               {"is_error", !step.ok},
                               {"tool_use_id", member(use, "id")},
                               {"type", "tool_result"}});
        }
        conversation.push_back({{"content", std::move(results)}, {"role", "user"}});
    }
}

}  // namespace agent
