#pragma once
// The status routes: hello, whoami, stats, show and quit.
#include "core/state.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace core {

http::Reply hello();

}  // namespace core
