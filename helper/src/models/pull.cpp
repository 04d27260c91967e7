// POST /v1/models/pull: the runtime downloads a model while its progress lines stream to
// the page one for one. The download runs on a thread of its own for as long as it takes.
#include "core/fetch.hpp"
#include "core/output.hpp"
#include "core/tokens.hpp"
#include "http/json_view.hpp"
#include "models/routes.hpp"
#include "runtime/runtime.hpp"

namespace models {

using http::json;

namespace {

// What one line of the runtime's stream is to the page.
enum class Seen { skipped, error, progress, success };

json value_of(const json& line, const char* key) {
    if (!line.is_object()) return nullptr;
    auto it = line.find(key);
    return it == line.end() ? json(nullptr) : *it;
}

// Reads a runtime line into the page's line (`out`) through the library's parse.
Seen read_parsed(std::string_view text, std::string& out) {
    json line = json::parse(text, nullptr, false);
    if (line.is_discarded()) return Seen::skipped;  // blank or broken lines are skipped
    out.clear();
    json error = value_of(line, "error");
    if (error.is_string()) {
        http::dump_to(out, {{"error", error}});
        return Seen::error;
    }
    json status = value_of(line, "status");
    http::dump_to(out, {{"completed", value_of(line, "completed")}, {"status", status}, {"total", value_of(line, "total")}});
    return status == "success" ? Seen::success : Seen::progress;
}

bool append_member(std::string& out, const http::JsonView& view, std::string_view name) {
    auto value = view.member(name);
    if (!value) {
        out += "null";
        return true;
    }
    return http::append_value(out, *value);
}

// The same without building the line, for the plain lines that make up nearly all of a
// download; nothing when the view leaves the line to the library.
std::optional<Seen> read_quickly(std::string_view text, http::JsonView& view, std::string& out) {
    if (!view.read(text)) return std::nullopt;
    out.clear();
    auto error = view.member("error");
    if (error && error->front() == '"') {
        out += "{\"error\":";
        if (!http::append_value(out, *error)) return std::nullopt;
        out += '}';
        return Seen::error;
    }
    out += "{\"completed\":";
    if (!append_member(out, view, "completed")) return std::nullopt;
    out += ",\"status\":";
    if (!append_member(out, view, "status")) return std::nullopt;
    out += ",\"total\":";
    if (!append_member(out, view, "total")) return std::nullopt;
    out += '}';
    auto status = view.member("status");
    return status && http::is_string(*status, "success") ? Seen::success : Seen::progress;
}

void download(const std::string& name, http::LineSink& sink) {
    core::Outbound call;
    call.method = "POST";
    call.url = runtime::url() + "/api/pull";
    call.headers.push_back("content-type: application/json");
    call.body = http::dump({{"model", name}, {"stream", true}});
    call.connect_ms = 4000;  // downloads take minutes: only connecting is limited

    bool finished = false;      // the runtime said "success"
    bool ended = false;         // an error line was sent, or the page has gone
    http::JsonView view;
    std::string line;
    auto on_line = [&](std::string_view text) {
        auto quick = read_quickly(text, view, line);
        Seen seen = quick ? *quick : read_parsed(text, line);
        if (seen == Seen::skipped) return true;
        if (seen == Seen::error) {
            sink.send_json_text(line);
            ended = true;
            return false;
        }
        if (!sink.send_json_text(line)) {
            ended = true;
            return false;
        }
        finished = seen == Seen::success;
        return !finished;
    };
    auto result = core::fetch_lines(call, on_line, [&] { return !sink.gone(); });
    if (ended || sink.gone()) return;
    if (result.end == core::StreamEnd::no_answer) {
        sink.send({{"error", "the runtime didn't answer: " + result.error.value_or("no answer")}});
        return;
    }
    // A body that ends before the runtime's "success" is a broken download, not a model.
    if (!finished) {
        sink.send({{"error", "the download stopped before it finished"}});
        return;
    }
    core::say("Got model " + name + ".");
    sink.send({{"done", true}});
}

}  // namespace

http::Reply pull(const core::AppState& state, const http::Request& req, const Name& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!model_ok(body.name)) return http::err(400, "bad model name");
    return http::ndjson_stream([name = body.name](http::LineSink& sink) { download(name, sink); });
}

}  // namespace models
