#pragma once
// The status routes: hello, whoami, stats, show and quit.
#include "core/state.hpp"
#include "http/json.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace core {

http::Reply hello();
http::Reply whoami(const AppState& state, const http::Request& req);
http::Reply stats(const AppState& state, const http::Request& req);
http::Reply show_window();
http::Reply quit(const AppState& state, const http::Request& req);

}  // namespace core
