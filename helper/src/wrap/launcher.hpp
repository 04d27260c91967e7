#pragma once
// The built-in web wraps as the helper offers them: GET /v1/wrap/list and POST
// /v1/wrap/open, one quor-wrap window per wrap.
#include <filesystem>
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace wrap {

// Body of POST /v1/wrap/open.
struct Open {
    std::string id;
    static bool read(http::Fields& f, Open& b) { return f.req("id", b.id); }
};

// The file quor-wrap beside the helper's own program, when it is there (looked up afresh).
std::optional<std::filesystem::path> program();
// Whether the window started for this wrap is still open.
bool running(const std::string& id);

http::Reply list(const core::AppState& state, const http::Request& req);
http::Reply open(const core::AppState& state, const http::Request& req, const Open& body);

}  // namespace wrap
