#pragma once
// The decoded request a handler sees: no sockets, no Beast types.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive ASCII comparison of header names.
bool name_equals(std::string_view a, std::string_view b);

// The turn a request holds on a route that limits how many of its requests are worked on at
// once (AtOnce). It is given back once the reply is written and the work has let go of it.
class Turn {
public:
    virtual ~Turn() = default;
    // The work now waits on someone else (the page) holding `holding` bytes of answers
    // beside its body: the request stops counting among those at once, so that it keeps
    // nobody waiting, when those bytes fit beside the other requests' bodies (they count
    // there from then on). False when they do not: it keeps its turn.
    virtual bool let_others_go(size_t holding) = 0;
    // Runs fn once the request counts among those at once again: at once when it never
    // stopped, else when a turn comes free, in line with the requests that wait, holding no
    // thread meanwhile. fn runs on whichever thread gave the turn back: it must not block.
    virtual void take_again(std::function<void()> fn) = 0;
};

struct Request {
    std::string method;  // as sent; a HEAD request reaches GET handlers with "HEAD" here
    std::string target;  // path and query as sent
    std::string path;
    std::string query;   // raw, without the "?"
    Headers headers;     // in the order they arrived
    std::string body;
    std::shared_ptr<Turn> turn;  // on a route that limits its requests at once

    // The first header of that name, if any.
    std::optional<std::string_view> header(std::string_view name) const;
    size_t header_count(std::string_view name) const;
};

}  // namespace http
