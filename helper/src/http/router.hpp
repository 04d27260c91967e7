#pragma once
// The route table: exact paths, their methods, what the framework reads for each
// handler before it runs, and where the handler runs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.hpp"
#include "http/query.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace http {

inline constexpr size_t kBodyLimit = 2097152;
// How many bytes of request bodies are read and held for their handlers at once, across
// all connections: a body that does not fit waits, within its request's time, before it is
// read. A body no larger than a request head goes without waiting: it costs no more than
// the head that every connection may hold anyway.
inline constexpr size_t kBodiesAtOnce = 8 * kBodyLimit;

// What the framework reads of the body before the handler runs.
enum class Body {
    none,  // not looked at
    json,  // Content-Type must be JSON; at most kBodyLimit bytes
    raw,   // any bytes, at most kBodyLimit
};

// Where the handler runs: short handlers on the I/O thread, anything that may block
// (files, child processes, outside calls) on the pool for blocking work.
enum class Exec { io, pool };

// How many requests of a route are past their head at once, and how many body bytes they
// hold between them (0: no limit); the rest wait their turn, in order, before their body
// is read, for as long as their request's time allows. A turn lasts until the reply is
// written, so what waits for slow readers stays bounded too. The request sees its turn
// as Request::turn.
struct AtOnce {
    size_t requests = 0;
    size_t body_bytes = 0;
};

struct Route {
    std::string path;
    std::string method;
    Body body = Body::none;
    Exec exec = Exec::io;
    bool websocket = false;  // the framework checks the upgrade request first
    AtOnce at_once;
    // The handler's own refusals that need only the head (who asks), given before the body
    // is read or a turn is taken, so that those refused can neither hold memory nor keep
    // the others waiting. A body of unknown length is taken in and dropped first: one
    // too long is refused as such before anything the handler says.
    std::function<std::optional<Reply>(const Request&)> refuse_early;
    // The reply to a request whose time ran out while it waited for its turn or for room
    // for its body; without one the connection closes, as for a body that never came.
    std::function<Reply()> busy;
    // Refuses a query string that does not fit the handler's record (400 text).
    std::function<std::optional<std::string>(std::string_view query)> check_query;
    std::function<Reply(const Request&)> handler;
};

class Router {
public:
    Route& add(Route route);
    Route& get(std::string path, std::function<Reply(const Request&)> handler, Exec exec = Exec::io);
    Route& post(std::string path, std::function<Reply(const Request&)> handler, Body body = Body::none,
                Exec exec = Exec::io);

    enum class Match { found, no_path, no_method };
    // HEAD is answered by the GET route. `allow` lists the path's methods on no_method.
    Match find(std::string_view path, std::string_view method, const Route*& route, std::string& allow) const;

    const std::vector<Route>& routes() const { return routes_; }

private:
    std::vector<Route> routes_;
};

// The framework's refusal texts.
Reply query_refusal(const std::string& why);
Reply json_syntax_refusal(const std::string& why);
Reply json_record_refusal(const std::string& why);

// Adapters that decode a record before calling the handler. A query record Q has
// `static bool read(QueryFields&, Q&)`; a JSON body record B has `static bool read(Fields&, B&)`,
// which takes the body as an object or as an array of the fields in order.
template <class Q>
std::function<std::optional<std::string>(std::string_view)> query_checker() {
    return [](std::string_view raw) -> std::optional<std::string> {
        QueryFields fields(raw);
        Q record{};
        if (!Q::read(fields, record) || !fields.ok()) return fields.error;
        return std::nullopt;
    };
}

template <class Q, class F>
std::function<Reply(const Request&)> with_query(F handler) {
    return [handler = std::move(handler)](const Request& req) -> Reply {
        QueryFields fields(req.query);
        Q record{};
        if (!Q::read(fields, record) || !fields.ok()) return query_refusal(fields.error);
        return handler(req, record);
    };
}

// Parses the body as JSON (parse_body_text); nullopt with the refusal in `refusal` when it
// is not: 400 text when it is no JSON the helper takes, 422 when a name comes twice.
std::optional<json> parse_body(const Request& req, Reply& refusal);

template <class B, class F>
std::function<Reply(const Request&)> with_json(F handler) {
    return [handler = std::move(handler)](const Request& req) -> Reply {
        ReleaseMemoryAfter release(req.body.size());
        Reply refusal;
        auto value = parse_body(req, refusal);
        if (!value) return refusal;
        B record{};
        std::string why;
        if (!read_record(*value, record, why)) return json_record_refusal(why);
        return handler(req, record);
    };
}

// A JSON body of any shape: well-formed JSON is all that is asked.
template <class F>
std::function<Reply(const Request&)> with_any_json(F handler) {
    return [handler = std::move(handler)](const Request& req) -> Reply {
        ReleaseMemoryAfter release(req.body.size());
        Reply refusal;
        auto value = parse_body(req, refusal);
        if (!value) return refusal;
        return handler(req, *value);
    };
}

}  // namespace http
