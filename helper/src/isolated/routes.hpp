#pragma once
// GET and POST /v1/isolated: the status record, and the actions start, stop and prefs.
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace isolated {

// Body of POST /v1/isolated.
struct Act {
    std::string action;
    std::optional<std::string> start;
    static bool read(http::Fields& f, Act& b) { return f.req("action", b.action) && f.opt("start", b.start); }
};

http::Reply status(const core::AppState& state, const http::Request& req);
http::Reply act(const core::AppState& state, const http::Request& req, const Act& body);

}  // namespace isolated
