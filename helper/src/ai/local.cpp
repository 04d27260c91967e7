#include "ai/local.hpp"

#include "ai/answer.hpp"
#include "core/fetch.hpp"
#include "http/json_view.hpp"
#include "runtime/runtime.hpp"

namespace ai {

using http::json;

namespace {

// What one line of the runtime's answer is to the page: an error to pass on, or a piece
// of the answer (in `out` when `piece`) and whether the answer is done.
struct Seen {
    bool error = false;
    bool piece = false;
    bool done = false;
};

// Reads a runtime line through the library's parse.
Seen read_parsed(std::string_view text, std::string& out) {
    Seen seen;
    json line = json::parse(text, nullptr, false);
    if (!line.is_object()) return seen;  // broken lines and other values are skipped
    out.clear();
    if (auto error = line.find("error"); error != line.end() && error->is_string()) {
        http::dump_to(out, {{"error", *error}});
        seen.error = true;
        return seen;
    }
    if (auto message = line.find("message"); message != line.end() && message->is_object()) {
        auto content = message->find("content");
        if (content != message->end() && content->is_string() && !content->get_ref<const std::string&>().empty()) {
            http::dump_to(out, {{"d", *content}});
            seen.piece = true;
        }
    }
    if (auto done = line.find("done"); done != line.end() && *done == true) seen.done = true;
    return seen;
}

// The same without building the line, for the plain lines that make up nearly all of an
// answer; nothing when the view leaves the line to the library.
std::optional<Seen> read_quickly(std::string_view text, http::JsonView& view, std::string& out) {
    if (!view.read(text)) return std::nullopt;
    Seen seen;
    out.clear();
    if (auto error = view.member("error"); error && error->front() == '"') {
        out += "{\"error\":";
        if (!http::append_value(out, *error)) return std::nullopt;
        out += '}';
        seen.error = true;
        return seen;
    }
    bool done = view.member("done") == "true";
    if (auto message = view.member("message"); message && message->front() == '{') {
        if (!view.read(*message)) return std::nullopt;
        if (auto content = view.member("content"); content && content->front() == '"' && *content != "\"\"") {
            out += "{\"d\":";
            if (!http::append_value(out, *content)) return std::nullopt;
            out += '}';
            seen.piece = true;
        }
    }
    seen.done = done;
    return seen;
}

}  // namespace

void local_stream(const std::string& name, const std::vector<ChatMsg>& messages, http::LineSink& sink) {
    json list = json::array();
    for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
    core::Outbound call;
    call.method = "POST";
    call.url = runtime::url() + "/api/chat";
    call.headers.push_back("content-type: application/json");
    call.body = http::dump({{"messages", std::move(list)}, {"model", name}, {"options", {{"temperature", 0.2}}}, {"stream", true}});
    call.connect_ms = 3000;  // answers take as long as the model thinks: only connecting is limited
    call.fail_on_status = true;

    bool complete = false;  // the runtime said the answer is done
    bool ended = false;     // an error line went out, or the page has gone
    http::JsonView view;
    std::string line;
    auto on_line = [&](std::string_view text) {
        auto quick = read_quickly(text, view, line);
        Seen seen = quick ? *quick : read_parsed(text, line);
        if (seen.error) {
            sink.send_json_text(line);
            ended = true;
            return false;
        }
        if (seen.piece && !sink.send_json_text(line)) {
            ended = true;
            return false;
        }
        if (seen.done) {
            complete = true;
            return false;
        }
        return true;
    };
    auto result = core::fetch_lines(call, on_line, [&] { return !sink.gone(); });
    if (ended || sink.gone()) return;
    if (result.end == core::StreamEnd::no_answer) {
        sink.send({{"error", "the local model didn't answer: " + result.error.value_or("no answer")}});
        return;
    }
    end_answer(sink, complete);
}

}  // namespace ai
