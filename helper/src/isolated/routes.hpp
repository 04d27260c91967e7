#pragma once
// GET and POST /v1/isolated: the status record, and the actions start, stop and prefs.
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace isolated {

// Body of POST /v1/isolated, as an object or as the array [action, start].
struct Act {
    std::string action;
    std::optional<std::string> start;
    // Nothing when the body fits, else the framework's refusal.
    static std::optional<http::Reply> read(const http::json& body, Act& out);
};

http::Reply status(const core::AppState& state, const http::Request& req);
http::Reply act(const core::AppState& state, const http::Request& req, const Act& body);

}  // namespace isolated
