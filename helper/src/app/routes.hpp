#pragma once
// The helper's one route table.
#include "core/state.hpp"
#include "http/router.hpp"

namespace app {

http::Router build_router(const core::AppState& state);

// Answer of routes whose feature is not in this build yet: the route's access rule
// first, then 501.
http::Reply not_built();

}  // namespace app
