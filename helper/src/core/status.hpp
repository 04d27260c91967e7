#pragma once
// The status routes: hello, whoami, stats, show and quit.
#include <string>

#include "core/state.hpp"
#include "http/json.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace core {

// Whether this helper runs inside the Isolated guest (its environment names a vsock port).
bool inside_isolated();

// USER, else USERNAME, else empty; a value that is not UTF-8 counts as unset. whoami and
// the agents' desktop status report the same user.
std::string user_name();

http::Reply hello();
http::Reply whoami(const AppState& state, const http::Request& req);
http::Reply stats(const AppState& state, const http::Request& req);
http::Reply show_window();
http::Reply quit(const AppState& state, const http::Request& req);

}  // namespace core
