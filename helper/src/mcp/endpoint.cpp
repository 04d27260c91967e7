#include "mcp/endpoint.hpp"

#include <array>

#include "core/version.hpp"
#include "http/json.hpp"
#include "mcp/call.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/keys.hpp"

namespace mcp {

using core::AppState;
using nlohmann::json;

namespace {

constexpr std::int64_t kParseError = -32700;
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kNoMethod = -32601;
constexpr std::int64_t kKeyNeeded = -32001;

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

json call_result(const AppState& state, const json& params) {
    auto name = params.find("name");
    auto args = params.find("arguments");
    auto outcome = call(state, name != params.end() && name->is_string() ? name->get_ref<const std::string&>() : "",
                        args != params.end() ? *args : json::object());
    if (failed(outcome))
        return {{"content", {{{"text", failure(outcome)}, {"type", "text"}}}}, {"isError", true}};
    json result = {{"content", {{{"text", pretty(value(outcome))}, {"type", "text"}}}}, {"isError", false}};
    if (value(outcome).is_object()) result["structuredContent"] = value(outcome);
    return result;
}

http::Reply rpc_reply(const json& body, unsigned status = 200) { return http::json_reply(body, status); }

}  // namespace

std::string pretty(const json& value) { return http::dump_indented(value); }

json rpc_err(const json& id, std::int64_t code, std::string_view message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

std::optional<json> handle(const AppState& state, const json& message) {
    json id = nullptr;
    bool has_id = false;
    if (message.is_object()) {
        if (auto it = message.find("id"); it != message.end()) {
            id = *it;
            has_id = true;
        }
    }
    auto version = message.is_object() ? message.find("jsonrpc") : message.end();
    auto method = message.is_object() ? message.find("method") : message.end();
    bool valid = message.is_object() && version != message.end() && *version == "2.0" && method != message.end() &&
                 method->is_string();
    if (!valid) return rpc_err(id, kInvalidRequest, "Invalid request.");
    if (!has_id) return std::nullopt;  // a notification: accepted, nothing runs

    static const json kNoParams = json::object();
    auto p = message.find("params");
    const json& params = p != message.end() && p->is_object() ? *p : kNoParams;
    const auto& name = method->get_ref<const std::string&>();
    json result;
    if (name == "ping")
        result = json::object();
    else if (name == "initialize")
        result = initialize_result(params);
    else if (name == "tools/list")
        result = {{"tools", tools()}};
    else if (name == "tools/call")
        result = call_result(state, params);
    else
        return rpc_err(id, kNoMethod, "Method not found: " + name);
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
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
    json body = std::move(*parsed.value);
    if (!body.is_array()) {
        auto reply = handle(state, body);
        return reply ? rpc_reply(*reply) : http::empty_reply(202);
    }
    if (body.empty()) return rpc_reply(rpc_err(nullptr, kInvalidRequest, "Invalid request."));
    json replies = json::array();
    for (auto& message : body)
        if (auto reply = handle(state, message)) replies.push_back(std::move(*reply));
    return replies.empty() ? http::empty_reply(202) : rpc_reply(replies);
}

http::Reply endpoint_get() {
    auto reply = http::err(405, "POST JSON-RPC to this address.");
    reply.header("Allow", "POST");
    return reply;
}

}  // namespace mcp
