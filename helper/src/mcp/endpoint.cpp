#include "mcp/endpoint.hpp"

#include <array>

#include "core/version.hpp"
#include "http/json.hpp"
#include "mcp/call.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/id_text.hpp"
#include "mcp/keys.hpp"

namespace mcp {

using core::AppState;
using nlohmann::json;

namespace {

constexpr std::int64_t kParseError = -32700;
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kNoMethod = -32601;
constexpr std::int64_t kKeyNeeded = -32001;
constexpr std::int64_t kTooMany = -32002;
constexpr std::int64_t kTooLarge = -32003;

constexpr std::string_view kKeyNeededText =
    "A Claude Code key is needed: Authorization: Bearer quor_… (make one in Corvane OS, Settings → Helper).";
constexpr std::string_view kInstructions =
    "The user's Corvane OS desktop on this machine. Files are limited to the home folder. terminal_type runs in the "
    "user's visible Terminal window: say what you will run first. Use show_message for short notes the user should "
    "see on the desktop.";

// The first is the server's own, answered to a client that asks for none of them.
constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};

json initialize_result(const json& params) {
    std::string_view version = kProtocolVersions.front();
    auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string()) {
        for (auto v : kProtocolVersions)
            if (asked->get_ref<const std::string&>() == v) version = v;
    }
    return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"instructions", kInstructions},
            {"protocolVersion", version},
            {"serverInfo", {{"name", "corvane-os"}, {"title", "Corvane OS"}, {"version", core::kVersion}}}};
}

// Said in place of the answer of each message past a batch's limits.
const std::string kTooManyText =
    "More than " + std::to_string(kBatchMessagesMost) + " messages in one batch; this one was not run.";
const std::string kTooLargeText =
    "The batch's answers are too large (over " + std::to_string(kBatchAnswerBytes / (1024 * 1024)) +
    " MiB); this one was not run.";

http::Reply rpc_reply(const json& body, unsigned status = 200) { return http::json_reply(body, status); }

bool valid(const json& message) {
    if (!message.is_object()) return false;
    auto version = message.find("jsonrpc");
    auto method = message.find("method");
    return version != message.end() && *version == "2.0" && method != message.end() && method->is_string();
}

bool has_id(const json& message) { return message.is_object() && message.contains("id"); }

// The id to answer with: as the message wrote it, or null.
std::string_view reply_id(const json& message, std::string_view text) {
    if (!has_id(message)) return "null";
    auto id = id_text(text);
    return id ? *id : "null";
}

// Replies are written straight to text, the id spliced in as the client wrote it. Keys come
// in byte order, as in every reply of the helper.
void put_error(std::string& out, std::string_view id, std::int64_t code, std::string_view message) {
    out += R"({"error":{"code":)";
    out += std::to_string(code);
    out += R"(,"message":)";
    http::dump_to(out, json(message));
    out += R"(},"id":)";
    out += id;
    out += R"(,"jsonrpc":"2.0"})";
}

void put_result_head(std::string& out, std::string_view id) {
    out += R"({"id":)";
    out += id;
    out += R"(,"jsonrpc":"2.0","result":)";
}

// The tools/call result: the value as indented text and, for an object, as structured
// content; a failure as text.
void put_call_result(std::string& out, const AppState& state, const json& params) {
    auto name = params.find("name");
    auto args = params.find("arguments");
    auto outcome = call(state, name != params.end() && name->is_string() ? name->get_ref<const std::string&>() : "",
                        args != params.end() ? *args : json::object());
    out += R"({"content":[{"text":)";
    if (failed(outcome)) {
        http::dump_to(out, json(failure(outcome)));
        out += R"(,"type":"text"}],"isError":true})";
        return;
    }
    const json& result = value(outcome);
    http::dump_to(out, json(pretty(result)));
    out += R"(,"type":"text"}],"isError":false)";
    if (result.is_object()) {
        out += R"(,"structuredContent":)";
        http::dump_to(out, result);
    }
    out += '}';
}

// The catalogue never changes while the helper runs.
const std::string& tools_result() {
    static const std::string text = http::dump(json{{"tools", tools()}});
    return text;
}

// For a message past a batch's limits: the error in place of its reply, or nothing for a
// notification, which would get none anyway.
bool put_refusal(std::string& out, const json& message, std::string_view text, std::int64_t code,
                 std::string_view why) {
    if (valid(message) && !has_id(message)) return false;
    put_error(out, reply_id(message, text), code, why);
    return true;
}

// A batch's replies as one array, within its limits; empty when every message was a
// notification.
std::string batch_replies(const AppState& state, const json& batch, std::string_view body) {
    std::string out = "[";
    MessageTexts texts(body, true);
    size_t position = 0;
    for (auto& message : batch) {
        auto text = texts.next();
        size_t mark = out.size();
        if (mark > 1) out += ',';
        bool replied;
        if (position++ >= kBatchMessagesMost)
            replied = put_refusal(out, message, text, kTooMany, kTooManyText);
        else if (out.size() >= kBatchAnswerBytes)
            replied = put_refusal(out, message, text, kTooLarge, kTooLargeText);
        else
            replied = handle(state, message, text, out);
        if (!replied) out.resize(mark);
    }
    if (out.size() == 1) return {};
    out += ']';
    return out;
}

}  // namespace

std::string pretty(const json& value) { return http::dump_indented(value); }

json rpc_err(const json& id, std::int64_t code, std::string_view message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

bool handle(const AppState& state, const json& message, std::string_view text, std::string& out) {
    if (!valid(message)) {
        put_error(out, reply_id(message, text), kInvalidRequest, "Invalid request.");
        return true;
    }
    if (!has_id(message)) return false;  // a notification: accepted, nothing runs

    std::string_view id = reply_id(message, text);
    static const json kNoParams = json::object();
    auto p = message.find("params");
    const json& params = p != message.end() && p->is_object() ? *p : kNoParams;
    const auto& name = message.find("method")->get_ref<const std::string&>();
    if (name == "ping") {
        put_result_head(out, id);
        out += "{}";
    } else if (name == "initialize") {
        put_result_head(out, id);
        http::dump_to(out, initialize_result(params));
    } else if (name == "tools/list") {
        put_result_head(out, id);
        out += tools_result();
    } else if (name == "tools/call") {
        put_result_head(out, id);
        put_call_result(out, state, params);
    } else {
        put_error(out, id, kNoMethod, "Method not found: " + name);
        return true;
    }
    out += '}';
    return true;
}

http::AtOnce at_once(const AppState& state) {
    return {kRequestsAtOnce, kBodyBytesAtOnce, [state](const http::Request& req) {
                return !req.header("origin") && key_valid(state, req.header("authorization"));
            }};
}

http::Reply endpoint(const AppState& state, const http::Request& req) {
    // Pages may not drive the tools: the guard already refused foreign origins, and the
    // helper's own page has the desk bridge instead.
    if (req.header("origin")) return http::err(403, "no browser pages here");
    if (!key_valid(state, req.header("authorization"))) return rpc_reply(rpc_err(nullptr, kKeyNeeded, kKeyNeededText), 401);

    http::ReleaseMemoryAfter release(req.body.size());
    // Read as strictly, and at as bounded a cost, as every other body.
    auto parsed = http::parse_body_text(req.body);
    if (!parsed.value) return rpc_reply(rpc_err(nullptr, kParseError, "Parse error."), 400);
    const json& body = *parsed.value;
    std::string replies;
    if (!body.is_array()) {
        if (!handle(state, body, MessageTexts(req.body, false).next(), replies)) return http::empty_reply(202);
    } else if (body.empty()) {
        return rpc_reply(rpc_err(nullptr, kInvalidRequest, "Invalid request."));
    } else {
        replies = batch_replies(state, body, req.body);
        if (replies.empty()) return http::empty_reply(202);
    }
    release.also(replies.size());
    return http::json_text_reply(std::move(replies));
}

http::Reply endpoint_get() {
    auto reply = http::err(405, "POST JSON-RPC to this address.");
    reply.header("Allow", "POST");
    return reply;
}

}  // namespace mcp
