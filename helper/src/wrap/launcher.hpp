#pragma once
// The built-in web wraps as the helper offers them: GET /v1/wrap/list and POST
// /v1/wrap/open, one quor-wrap window per wrap.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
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
// Starts that quor-wrap with these arguments (its standard streams the helper's), only
// when it is fit to run as this user; nothing, with the error number in `error`, else.
std::optional<core::Child> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 int* error = nullptr);
// Whether the window started for this wrap is still open.
bool running(const std::string& id);

http::Reply list(const core::AppState& state, const http::Request& req);
http::Reply open(const core::AppState& state, const http::Request& req, const Open& body);

}  // namespace wrap
