/*
 * Keeps routes in a vector and finds them by exact path and method, in the order they were added.
 * The server calls find before it reads a body, answering no_path with 404 and no_method with 405.
 * The refusal builders word the 400 and 422 replies for queries and bodies that do not decode.
 */
#include "http/router.hpp"

namespace http {

// The reference lets the caller set further fields, but the next add may reallocate the vector and
// leave it dangling.
Route& Router::add(Route route) {
    routes_.push_back(std::move(route));
    return routes_.back();
}

Route& Router::get(std::string path, std::function<Reply(const Request&)> handler, Exec exec) {
    Route r;
    r.path = std::move(path);
    r.method = "GET";
    r.exec = exec;
    r.handler = std::move(handler);
    return add(std::move(r));
}

Route& Router::post(std::string path, std::function<Reply(const Request&)> handler, Body body, Exec exec) {
    Route r;
    r.path = std::move(path);
    r.method = "POST";
    r.body = body;
    r.exec = exec;
    r.handler = std::move(handler);
    return add(std::move(r));
}

Router::Match Router::find(std::string_view path, std::string_view method, const Route*& route,
                           std::string& allow) const {
    std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
    bool path_known = false;
    allow.clear();
    for (auto& r : routes_) {
        if (r.path != path) continue;
        path_known = true;
        if (r.method == wanted) {
            // Points into routes_, so it too is good only until another add; of duplicate routes
            // the first wins.
            route = &r;
            return Match::found;
        }
    }
    if (!path_known) return Match::no_path;
    // Reached only on a method mismatch: GET then POST on one path gives "GET,HEAD,POST".
    for (auto& r : routes_) {
        if (r.path != path) continue;
        if (!allow.empty()) allow += ",";
        allow += r.method;
        if (r.method == "GET") allow += ",HEAD";
    }
    return Match::no_method;
}

Reply query_refusal(const std::string& why) {
    return text_reply(400, "Failed to deserialize query string: " + why);
}

Reply json_syntax_refusal(const std::string& why) {
    return text_reply(400, "Failed to parse the request body as JSON: " + why);
}

Reply json_record_refusal(const std::string& why) {
    return text_reply(422, "Failed to deserialize the JSON body into the target type: " + why);
}

std::optional<json> parse_body(const Request& req, Reply& refusal) {
    auto parsed = parse_body_text(req.body);
    // Status 0 leaves refusal untouched, so callers test the returned value instead.
    if (parsed.status == 422) refusal = json_record_refusal(parsed.why);
    else if (parsed.status != 0) refusal = json_syntax_refusal(parsed.why);
    return std::move(parsed.value);
}

}  // namespace http
