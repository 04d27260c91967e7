#include "mcp/endpoint.hpp"

#include <array>
#include <atomic>
#include <memory>

#include "core/version.hpp"
#include "http/json.hpp"
#include "http/server.hpp"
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

json call_result(const Outcome& outcome) {
    if (failed(outcome))
        return {{"content", {{{"text", failure(outcome)}, {"type", "text"}}}}, {"isError", true}};
    json result = {{"content", {{{"text", pretty(value(outcome))}, {"type", "text"}}}}, {"isError", false}};
    if (value(outcome).is_object()) result["structuredContent"] = value(outcome);
    return result;
}

json success(const json& id, json result) { return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}}; }

http::Reply rpc_reply(const json& body, unsigned status = 200) { return http::json_reply(body, status); }

// What one message asks for, found without running anything that waits: its reply, no
// reply at all (a notification), or a tool to run first.
struct Message {
    std::optional<json> reply;
    bool tool = false;
    json id;
    std::string name;
    const json* args = nullptr;  // inside the message
};

Message replied(json reply) {
    Message m;
    m.reply = std::move(reply);
    return m;
}

Message read_message(const json& message) {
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
    if (!valid) return replied(rpc_err(id, kInvalidRequest, "Invalid request."));
    if (!has_id) return {};  // a notification: accepted, nothing runs

    static const json kNoParams = json::object();
    auto p = message.find("params");
    const json& params = p != message.end() && p->is_object() ? *p : kNoParams;
    const auto& name = method->get_ref<const std::string&>();
    if (name == "ping") return replied(success(id, json::object()));
    if (name == "initialize") return replied(success(id, initialize_result(params)));
    if (name == "tools/list") return replied(success(id, {{"tools", tools()}}));
    if (name != "tools/call") return replied(rpc_err(id, kNoMethod, "Method not found: " + name));

    static const json kNoArgs = json::object();
    auto tool = params.find("name");
    auto args = params.find("arguments");
    Message call;
    call.tool = true;
    call.id = std::move(id);
    call.name = tool != params.end() && tool->is_string() ? tool->get<std::string>() : "";
    call.args = args != params.end() ? &*args : &kNoArgs;
    return call;
}

// The messages of one POST, handled one after another in their order. A tool that waits
// for the desktop page parks the run without holding a thread, and its outcome resumes the
// run on the pool for blocking work.
class Run : public std::enable_shared_from_this<Run> {
public:
    Run(AppState state, json body, size_t body_length, std::shared_ptr<http::LaterReply> answer)
        : release_(body_length),
          state_(std::move(state)),
          batch_(body.is_array()),
          body_(std::move(body)),
          answer_(std::move(answer)) {}

    // On a thread that may block.
    void go() {
        for (;;) {
            if (outcome_) {
                replies_.push_back(success(tool_id_, call_result(*outcome_)));
                outcome_.reset();
            }
            if (next_ == count()) return finish();
            Message m = read_message(message(next_++));
            if (!m.tool) {
                if (m.reply) replies_.push_back(std::move(*m.reply));
                continue;
            }
            tool_id_ = std::move(m.id);
            phase_ = Phase::running;
            call(state_, m.name, *m.args, [self = shared_from_this()](Outcome out) { self->ended(std::move(out)); });
            // Ended already (a tool that needs no page): go on here. Else `ended` resumes.
            if (phase_.exchange(Phase::parked) == Phase::running) return;
        }
    }

private:
    enum class Phase { running, parked, ended };

    void ended(Outcome out) {
        outcome_ = std::move(out);
        // The page's answer comes on an I/O thread; building the reply is for the pool.
        if (phase_.exchange(Phase::ended) == Phase::parked)
            http::run_blocking([self = shared_from_this()] { self->go(); });
    }

    size_t count() const { return batch_ ? body_.size() : 1; }
    const json& message(size_t i) const { return batch_ ? body_[i] : body_; }

    void finish() {
        if (replies_.empty())
            answer_->send(http::empty_reply(202));
        else
            answer_->send(rpc_reply(batch_ ? replies_ : replies_[0]));
    }

    http::ReleaseMemoryAfter release_;  // goes after the body
    const AppState state_;
    const bool batch_;
    const json body_;
    std::shared_ptr<http::LaterReply> answer_;
    size_t next_ = 0;
    json replies_ = json::array();
    json tool_id_;
    std::optional<Outcome> outcome_;
    std::atomic<Phase> phase_{Phase::running};
};

}  // namespace

std::string pretty(const json& value) { return http::dump_indented(value); }

json rpc_err(const json& id, std::int64_t code, std::string_view message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

http::Reply endpoint(const AppState& state, const http::Request& req) {
    // Pages may not drive the tools: the guard already refused foreign origins, and the
    // helper's own page has the desk bridge instead.
    if (req.header("origin")) return http::err(403, "no browser pages here");
    if (!key_valid(state, req.header("authorization"))) return rpc_reply(rpc_err(nullptr, kKeyNeeded, kKeyNeededText), 401);

    // Read as strictly, and at as bounded a cost, as every other body.
    auto parsed = http::parse_body_text(req.body);
    if (!parsed.value) {
        http::ReleaseMemoryAfter release(req.body.size());  // what the parse took before it failed
        return rpc_reply(rpc_err(nullptr, kParseError, "Parse error."), 400);
    }
    json body = std::move(*parsed.value);
    if (body.is_array() && body.empty()) return rpc_reply(rpc_err(nullptr, kInvalidRequest, "Invalid request."));
    auto answer = http::LaterReply::make();
    std::make_shared<Run>(state, std::move(body), req.body.size(), answer)->go();
    return http::reply_later(std::move(answer));
}

http::Reply endpoint_get() {
    auto reply = http::err(405, "POST JSON-RPC to this address.");
    reply.header("Allow", "POST");
    return reply;
}

}  // namespace mcp
