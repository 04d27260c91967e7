#pragma once
// The helper's one route table.
#include "core/state.hpp"
#include "http/router.hpp"

namespace app {

http::Router build_router(const core::AppState& state);

}  // namespace app
