// The hosted stream: one conversation posted to the Messages API, its server-sent events
// read line by line and passed on as answer pieces, notes and errors.
#include "ai/claude.hpp"

#include <cstdlib>
#include <optional>

#include "ai/answer.hpp"
#include "core/fetch.hpp"
#include "runtime/runtime.hpp"

namespace ai {

using http::json;

namespace {

constexpr const char* kDefaultApi = "https://api.anthropic.com";
constexpr std::string_view kHaiku = "claude-haiku-5-5";

// An error answer is a small JSON object; a longer body is read no further and has no
// message worth showing.
constexpr size_t kErrorBodyLimit = 64 * 1024;

// A field inside nested objects, or null.
const json& at(const json& value, std::initializer_list<const char*> path) {
    static const json null_value;
    const json* v = &value;
    for (const char* key : path) {
        if (!v->is_object()) return null_value;
        auto it = v->find(key);
        if (it == v->end()) return null_value;
        v = &*it;
    }
    return *v;
}

}  // namespace

std::optional<std::string> api_address() {
    const char* setting = std::getenv("QUOR_ANTHROPIC_API");
    std::string address = setting && *setting ? setting : kDefaultApi;
    while (!address.empty() && address.back() == '/') address.pop_back();
    if (address.rfind("https://", 0) == 0 || runtime::loopback_address(address)) return address;
    return std::nullopt;
}

bool claude_model(std::string_view id) {
    for (const auto& m : kClaudeModels)
        if (m.id == id) return true;
    return false;
}

void claude_stream(const std::string& key, const std::string& model, const std::string& system,
                   const std::vector<ChatMsg>& messages, http::LineSink& sink) {
    auto address = api_address();
    if (!address) {
        sink.send({{"error", "couldn't reach Anthropic (online only): the API address is neither https nor this machine"}});
        return;
    }
    bool haiku = model == kHaiku;
    json list = json::array();
    for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
    json body = {{"max_tokens", 32000}, {"messages", std::move(list)}, {"model", model},
                 {"output_config", {{"effort", "medium"}}}, {"stream", true}, {"system", system}};
    if (!haiku) body["fallbacks"] = "default";

    core::Outbound call;
    call.method = "POST";
    call.url = *address + "/v1/messages";
    call.headers = {"x-api-key: " + key, "anthropic-version: 2026-10-21", "content-type: application/json"};
    if (!haiku) call.headers.push_back("anthropic-beta: server-side-fallback-2026-07-01");
    call.body = http::dump(body);
    call.connect_ms = 10000;

    long status = 0;
    std::string error_body;   // the answer when the status is not 200, within its limit
    bool refused = false;
    bool complete = false;    // "message_stop" came
    bool ended = false;       // an error line went out, or the page has gone
    auto on_line = [&](std::string_view line) {
        if (status != 200) {
            if (error_body.size() + line.size() >= kErrorBodyLimit) {
                error_body.clear();
                return false;
            }
            error_body.append(line).push_back('\n');
            return true;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 6) != "data: ") return true;
        json event = json::parse(line.substr(6), nullptr, false);
        const json& type = at(event, {"type"});
        if (!type.is_string()) return true;
        if (type == "error") {
            const json& message = at(event, {"error", "message"});
            sink.send({{"error", "Anthropic: " + (message.is_string() ? message.get<std::string>() : "stream error")}});
            ended = true;
            return false;
        }
        if (type == "message_stop") {
            complete = true;
            return false;
        }
        if (type == "message_delta") {
            if (at(event, {"delta", "stop_reason"}) == "refusal") refused = true;
        } else if (type == "content_block_delta") {
            const json& text = at(event, {"delta", "text"});
            if (at(event, {"delta", "type"}) == "text_delta" && text.is_string() && !sink.send({{"d", text}})) {
                ended = true;
                return false;
            }
        } else if (type == "content_block_start" && at(event, {"content_block", "type"}) == "fallback") {
            const json& name = at(event, {"content_block", "to", "model"});
            sink.send({{"note", (name.is_string() ? name.get<std::string>() : "another model") + " continued this answer"}});
        }
        return true;
    };
    auto result = core::fetch_lines(call, on_line, [&] { return !sink.gone(); }, [&](long s) { status = s; });
    if (ended || sink.gone()) return;
    if (result.end == core::StreamEnd::no_answer) {
        sink.send({{"error", "couldn't reach Anthropic (online only): " + result.error.value_or("no answer")}});
        return;
    }
    if (status != 200) {
        json answer = json::parse(error_body, nullptr, false);
        const json& message = at(answer, {"error", "message"});
        sink.send({{"error", "Anthropic answered " + std::to_string(status) + ": " +
                                 (message.is_string() ? message.get<std::string>() : "no details")}});
        return;
    }
    if (refused) {
        sink.send({{"error", "Claude declined this request."}});
        return;
    }
    end_answer(sink, complete);
}

}  // namespace ai
