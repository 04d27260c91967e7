/*
 * Builds the replies handlers return and looks up request headers. Each factory starts from a
 * default Reply, whose status is 200, and fills in just what its kind needs; the JSON ones all end
 * in json_text_reply, which sets their content type. Producers, queues and handlers are only
 * stored in the reply here, not run.
 */
#include "http/reply.hpp"

#include "http/json.hpp"
#include "http/request.hpp"

namespace http {

// Folds ASCII letters only, whatever the locale: "Content-Type" equals "content-type", while bytes
// outside A-Z must match exactly.
bool name_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
    // The first match wins, so a caller that must refuse repeated headers needs header_count as
    // well. The view refers to the stored value, not to a copy.
    for (auto& [k, v] : headers)
        if (name_equals(k, name)) return std::string_view(v);
    return std::nullopt;
}

size_t Request::header_count(std::string_view name) const {
    size_t n = 0;
    for (auto& [k, v] : headers) n += name_equals(k, name);
    return n;
}

Reply& Reply::header(std::string name, std::string value) {
    // Appends without replacing: setting a name twice leaves two entries.
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply err(unsigned status, std::string_view message) {
    return json_reply(json{{"error", message}}, status);
}

Reply json_reply(const json& value, unsigned status) { return json_text_reply(dump(value), status); }

Reply json_text_reply(std::string text, unsigned status) {
    Reply r;
    r.status = status;
    r.header("content-type", "application/json");
    r.body = std::move(text);
    return r;
}

Reply text_reply(unsigned status, std::string text) {
    Reply r;
    r.status = status;
    r.header("content-type", "text/plain; charset=utf-8");
    r.body = std::move(text);
    return r;
}

Reply document(std::string_view bytes, std::string content_type) {
    Reply r;
    r.header("content-type", std::move(content_type));
    r.static_body = bytes;
    return r;
}

Reply empty_reply(unsigned status) {
    Reply r;
    r.status = status;
    return r;
}

Reply ndjson_stream(std::function<void(LineSink&)> producer) {
    Reply r;
    r.header("content-type", "application/x-ndjson");
    r.ndjson = std::move(producer);
    return r;
}

// Fallback for sinks that do not override it: parses the text and passes the value to send. Text
// that is not JSON makes the parse throw instead of returning false.
bool LineSink::send_json_text(std::string_view text) { return send(json::parse(text)); }

Reply event_stream(std::shared_ptr<EventQueue> queue) {
    Reply r;
    r.header("content-type", "text/event-stream");
    r.events = std::move(queue);
    return r;
}

Reply websocket_upgrade(std::shared_ptr<WsHandler> handler) {
    Reply r;
    r.status = 101;
    r.websocket = std::move(handler);
    return r;
}

Reply reply_later(std::shared_ptr<LaterReply> answer) {
    Reply r;
    r.later = std::move(answer);
    return r;
}

}  // namespace http
