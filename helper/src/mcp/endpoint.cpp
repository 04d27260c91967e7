#include "mcp/endpoint.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "core/version.hpp"
#include "http/json.hpp"
#include "http/server.hpp"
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
constexpr std::int64_t kBusy = -32004;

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
std::string too_large_text(size_t left) {
    return "The batch's answers are too large (over " + std::to_string(kBatchAnswerBytes / (1024 * 1024)) +
           " MiB); the messages left (" + std::to_string(left) + ") were not run.";
}
constexpr std::string_view kBusyText =
    "Too many requests at once: this one waited its whole time for a turn and was not run. Try again.";

http::Reply rpc_reply(const json& body, unsigned status = 200) { return http::json_reply(body, status); }

// Who asks, from the head alone.
std::optional<http::Reply> refusal(const AppState& state, const http::Request& req) {
    // Pages may not drive the tools: the guard already refused foreign origins, and the
    // helper's own page has the desk bridge instead.
    if (req.header("origin")) return http::err(403, "no browser pages here");
    if (!key_valid(state, req.header("authorization"))) return rpc_reply(rpc_err(nullptr, kKeyNeeded, kKeyNeededText), 401);
    return std::nullopt;
}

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
void put_call_result(std::string& out, const Outcome& outcome) {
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

// How far one message's reply got: whole, not at all (a notification), or up to the
// result of a tool that must run first.
enum class Begun { replied, none, tool };

struct ToolCall {
    std::string name;
    const json* args = nullptr;  // inside the message
};

// Starts the reply to one message in `out`: all of it, unless it calls a tool.
Begun begin(std::string& out, const json& message, std::string_view text, ToolCall& tool) {
    if (!valid(message)) {
        put_error(out, reply_id(message, text), kInvalidRequest, "Invalid request.");
        return Begun::replied;
    }
    if (!has_id(message)) return Begun::none;  // a notification: accepted, nothing runs

    std::string_view id = reply_id(message, text);
    static const json kNoParams = json::object();
    auto p = message.find("params");
    const json& params = p != message.end() && p->is_object() ? *p : kNoParams;
    const auto& name = message.find("method")->get_ref<const std::string&>();
    if (name == "tools/call") {
        static const json kNoArgs = json::object();
        auto tool_name = params.find("name");
        auto args = params.find("arguments");
        tool.name = tool_name != params.end() && tool_name->is_string() ? tool_name->get<std::string>() : "";
        tool.args = args != params.end() ? &*args : &kNoArgs;
        put_result_head(out, id);
        return Begun::tool;
    }
    if (name == "ping") {
        put_result_head(out, id);
        out += "{}";
    } else if (name == "initialize") {
        put_result_head(out, id);
        http::dump_to(out, initialize_result(params));
    } else if (name == "tools/list") {
        put_result_head(out, id);
        out += tools_result();
    } else {
        put_error(out, id, kNoMethod, "Method not found: " + name);
        return Begun::replied;
    }
    out += '}';
    return Begun::replied;
}

// The messages of one POST, handled one after another in their order, their replies
// written straight to text within a batch's limits. A tool that waits for the desktop page
// parks the run without holding a thread, and its outcome resumes the run on the pool for
// blocking work.
class Run : public std::enable_shared_from_this<Run> {
public:
    Run(AppState state, json body, std::string text, std::shared_ptr<http::Turn> turn,
        std::shared_ptr<http::LaterReply> answer)
        : release_(text.size()),
          state_(std::move(state)),
          batch_(body.is_array()),
          body_(std::move(body)),
          text_(std::move(text)),
          texts_(text_, batch_),
          turn_(std::move(turn)),
          answer_(std::move(answer)) {
        if (batch_) out_ = "[";
    }

    // On a thread that may block.
    void go() {
        for (;;) {
            if (outcome_) {
                put_call_result(out_, *outcome_);
                out_ += '}';
                outcome_.reset();
            }
            // An agent that has gone gets nothing more built, and the page is asked nothing
            // more for it.
            if (!answer_->wanted()) return;
            if (next_ == count()) return finish();
            if (batch_ && out_.size() >= kBatchAnswerBytes) return refuse_the_rest();
            size_t position = next_++;
            const json& message = this->message(position);
            auto text = texts_.next();
            size_t mark = out_.size();
            if (batch_ && mark > 1) out_ += ',';
            ToolCall tool;
            Begun begun;
            if (batch_ && position >= kBatchMessagesMost)
                begun = put_refusal(out_, message, text, kTooMany, kTooManyText) ? Begun::replied : Begun::none;
            else
                begun = begin(out_, message, text, tool);
            if (begun == Begun::none) out_.resize(mark);
            if (begun != Begun::tool) continue;
            phase_ = Phase::running;
            call(state_, tool.name, *tool.args, [self = shared_from_this()](Outcome out) { self->ended(std::move(out)); });
            // Ended already (a tool that needs no page): go on here. Else `ended` resumes.
            if (phase_.exchange(Phase::parked) == Phase::running) {
                // A page that answers slowly must not keep other agents' calls waiting for a
                // turn: waiting on it, the request lets them go, unless the answers it holds
                // would not fit beside their bodies (a batch may hold many megabytes). A
                // single message's reply so far is its id, which its body holds already.
                if (turn_) turn_->let_others_go(batch_ ? out_.size() : 0);
                return;
            }
        }
    }

private:
    enum class Phase { running, parked, ended };

    void ended(Outcome out) {
        outcome_ = std::move(out);
        if (phase_.exchange(Phase::ended) != Phase::parked) return;
        // The page's answer comes on an I/O thread; building the reply is for the pool.
        auto resume = [self = shared_from_this()] { http::run_blocking([self] { self->go(); }); };
        // A batch may go on to build many answers, so it waits for a turn first; a single
        // message has only its own answer left to build.
        if (batch_ && turn_) return turn_->take_again(std::move(resume));
        resume();
    }

    size_t count() const { return batch_ ? body_.size() : 1; }
    const json& message(size_t i) const { return batch_ ? body_[i] : body_; }

    // Past the limit of a batch's answers, one error stands for every message left, however
    // many there are.
    void refuse_the_rest() {
        size_t left = count() - next_;
        next_ = count();
        out_ += ',';
        put_error(out_, "null", kTooLarge, too_large_text(left));
        finish();
    }

    void finish() {
        release_.also(out_.size());
        bool none = batch_ ? out_.size() == 1 : out_.empty();
        if (none) return answer_->send(http::empty_reply(202));
        if (batch_) out_ += ']';
        answer_->send(http::json_text_reply(std::move(out_)));
    }

    http::ReleaseMemoryAfter release_;  // goes after the body and the answer
    const AppState state_;
    const bool batch_;
    const json body_;
    const std::string text_;  // the body as sent, for each id's own bytes
    MessageTexts texts_;
    const std::shared_ptr<http::Turn> turn_;  // none outside the server's turns
    std::shared_ptr<http::LaterReply> answer_;
    size_t next_ = 0;
    std::string out_;
    std::optional<Outcome> outcome_;
    std::atomic<Phase> phase_{Phase::running};
};

}  // namespace

std::string pretty(const json& value) { return http::dump_indented(value); }

json rpc_err(const json& id, std::int64_t code, std::string_view message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

void admit(http::Route& route, const AppState& state) {
    route.refuse_early = [state](const http::Request& req) { return refusal(state, req); };
    route.at_once = {kRequestsAtOnce, kBodyBytesAtOnce};
    route.busy = [] { return rpc_reply(rpc_err(nullptr, kBusy, kBusyText), 503); };
}

http::Reply endpoint(const AppState& state, const http::Request& req) {
    if (auto refused = refusal(state, req)) return std::move(*refused);

    // Read as strictly, and at as bounded a cost, as every other body.
    auto parsed = http::parse_body_text(req.body);
    if (!parsed.value) {
        http::ReleaseMemoryAfter release(req.body.size());  // what the parse took before it failed
        return rpc_reply(rpc_err(nullptr, kParseError, "Parse error."), 400);
    }
    json body = std::move(*parsed.value);
    if (body.is_array() && body.empty()) return rpc_reply(rpc_err(nullptr, kInvalidRequest, "Invalid request."));
    auto answer = http::LaterReply::make();
    std::make_shared<Run>(state, std::move(body), std::string(req.body), req.turn, answer)->go();
    return http::reply_later(std::move(answer));
}

http::Reply endpoint_get() {
    auto reply = http::err(405, "POST JSON-RPC to this address.");
    reply.header("Allow", "POST");
    return reply;
}

}  // namespace mcp
