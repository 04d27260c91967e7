#include "ai/local.hpp"

#include "ai/answer.hpp"
#include "core/fetch.hpp"
#include "runtime/runtime.hpp"

namespace ai {

using http::json;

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
    auto on_line = [&](std::string_view text) {
        json line = json::parse(text, nullptr, false);
        if (!line.is_object()) return true;
        if (auto error = line.find("error"); error != line.end() && error->is_string()) {
            sink.send({{"error", *error}});
            ended = true;
            return false;
        }
        if (auto message = line.find("message"); message != line.end() && message->is_object()) {
            auto content = message->find("content");
            if (content != message->end() && content->is_string() && !content->get_ref<const std::string&>().empty()) {
                if (!sink.send({{"d", *content}})) {
                    ended = true;
                    return false;
                }
            }
        }
        if (auto done = line.find("done"); done != line.end() && *done == true) {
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
