// POST /v1/models/pull: the runtime downloads a model while its progress lines stream to
// the page one for one. The download runs on a thread of its own for as long as it takes.
#include "core/fetch.hpp"
#include "core/output.hpp"
#include "core/tokens.hpp"
#include "models/routes.hpp"
#include "runtime/runtime.hpp"

namespace models {

using http::json;

namespace {

json value_of(const json& line, const char* key) {
    if (!line.is_object()) return nullptr;
    auto it = line.find(key);
    return it == line.end() ? json(nullptr) : *it;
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
    auto on_line = [&](std::string_view text) {
        json line = json::parse(text, nullptr, false);
        if (line.is_discarded()) return true;  // blank or broken lines are skipped
        json error = value_of(line, "error");
        if (error.is_string()) {
            sink.send({{"error", error}});
            ended = true;
            return false;
        }
        json status = value_of(line, "status");
        if (!sink.send({{"completed", value_of(line, "completed")}, {"status", status}, {"total", value_of(line, "total")}})) {
            ended = true;
            return false;
        }
        finished = status == "success";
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
