#include "agent/tool.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "files/tilde.hpp"
#include "http/json.hpp"
#include "mcp/call.hpp"
#include "mcp/file_tools.hpp"

namespace agent {

using nlohmann::json;

namespace {

constexpr size_t kModelBytes = 12000;
constexpr size_t kStepChars = 400;
constexpr std::string_view kSaidNo = "Not done: you said no.";
// The wait looks at the clock this often, so a clock moved by a test is seen soon.
constexpr std::chrono::milliseconds kLook{200};

const Step kEnded{true, false, nullptr};

// Puts a new question into the shared table; answers its id and the reply to wait for.
std::pair<std::uint64_t, std::future<core::AskReply>> open_question(const core::AppState& state) {
    auto answer = std::make_shared<std::promise<core::AskReply>>();
    auto reply = answer->get_future();
    auto id = state.with([&](core::Inner& in) {
        std::uint64_t id = ++in.next_id;
        // Taken out unanswered, the promise goes with it, and the wait sees no answer.
        in.pending[id] = [answer](core::AskReply value) { answer->set_value(std::move(value)); };
        return id;
    });
    return {id, std::move(reply)};
}

void close_question(const core::AppState& state, std::uint64_t id) {
    state.with([id](core::Inner& in) { in.pending.erase(id); });
}

// Only the JSON value true allows; anything else, silence until the deadline, or a reply
// whose sender went away is a no.
bool allowed(std::future<core::AskReply>& reply, core::Instant deadline) {
    for (;;) {
        auto left = deadline - core::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        auto slice = std::min<std::chrono::steady_clock::duration>(left, kLook);
        if (reply.wait_for(slice) == std::future_status::ready) break;
    }
    try {
        auto answer = reply.get();
        auto* value = std::get_if<json>(&answer);
        return value && *value == true;
    } catch (const std::future_error&) {
        return false;
    }
}

// Where a file write goes: looked up once, when its question is asked, and held open
// for the write after the yes. Looking the model's path up again then would follow a
// folder on the way that was swapped for a link meanwhile, to a place the person never
// saw. Nothing when the call is no such write or the gate refuses its path.
std::optional<core::HomePlace> write_place(const core::AppState& state, const std::string& name, const json& args) {
    if (name != "write_file" || !args.is_object()) return std::nullopt;
    auto path = args.find("path");
    if (path == args.end() || !path->is_string()) return std::nullopt;
    return core::resolve(state.home, path->get_ref<const std::string&>(), false);
}

// The question for the page: the call itself, and for a file write the place it will
// write ("." and empty names dropped, the folder's links followed), so that the person
// approves the place itself rather than the model's spelling of it. A path the gate
// refuses adds nothing: that write fails whatever the answer.
json question(const core::AppState& state, const std::string& name, const json& args,
              const std::optional<core::HomePlace>& place, std::uint64_t id, std::uint64_t n) {
    json line = {{"args", args}, {"ask", id}, {"n", n}, {"tool", name}};
    if (place) line["path"] = files::tilde(state.home, *place);
    return line;
}

// The tool itself; a file write with a path and a text goes to the place its question
// named. Other calls, and writes lacking either, go through the dispatcher, which says
// what is missing.
mcp::Outcome act(const core::AppState& state, const std::string& name, const json& args,
                 const std::optional<core::HomePlace>& place) {
    if (name == "write_file" && args.is_object()) {
        auto path = args.find("path");
        auto text = args.find("text");
        if (path != args.end() && path->is_string() && text != args.end() && text->is_string())
            return mcp::file_write(state.home, place, text->get_ref<const std::string&>());
    }
    return mcp::call(state, name, args);
}

}  // namespace

bool needs_approval(std::string_view tool) { return tool == "write_file" || tool == "terminal_type"; }

Step run_tool(const core::AppState& state, const std::string& name, const json& args, std::uint64_t n,
              http::LineSink& out) {
    Step step;
    if (!out.send({{"args", args}, {"n", n}, {"tool", name}})) return kEnded;

    auto place = write_place(state, name, args);
    if (needs_approval(name)) {
        auto [id, reply] = open_question(state);
        // The wait counts from the question going out, not from when this thread gets
        // round to waiting: the page may see the question, and time pass, before that.
        auto deadline = core::now() + kAnswerWait;
        if (!out.send(question(state, name, args, place, id, n))) {
            close_question(state, id);
            return kEnded;
        }
        bool yes = allowed(reply, deadline);
        close_question(state, id);
        if (!yes) {
            if (!out.send({{"ok", false}, {"result", n}, {"text", kSaidNo}})) return kEnded;
            return Step{false, false, {{"error", kRefused}}};
        }
    }

    auto outcome = act(state, name, args, place);
    std::string text;
    if (mcp::failed(outcome)) {
        text = mcp::failure(outcome);
        step.result = {{"error", text}};
    } else {
        step.ok = true;
        step.result = mcp::value(outcome);
        text = shorten(step.result);
    }
    // Tool texts may hold bytes that are not UTF-8 (a file name): count characters of
    // the repaired text, as the page will show it.
    if (!out.send({{"ok", step.ok}, {"result", n}, {"text", core::first_chars(core::lossy_utf8(text), kStepChars)}}))
        return kEnded;
    return step;
}

std::string shorten(const json& result) {
    std::string text;
    auto error = result.is_object() ? result.find("error") : result.end();
    if (result.is_object() && error != result.end() && error->is_string())
        text = error->get<std::string>();
    else
        text = http::dump(result);
    if (text.size() <= kModelBytes) return text;
    size_t cut = kModelBytes;
    // Never half a character: step back over continuation bytes to where one begins.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "\u2026 (cut at " + std::to_string(kModelBytes) + " characters)";
}

}  // namespace agent
