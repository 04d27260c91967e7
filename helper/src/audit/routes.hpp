#pragma once
// POST /v1/audit: the security check of this machine.
#include "core/state.hpp"
#include "http/router.hpp"

namespace audit {

http::Reply run_audit(const core::AppState& state, const http::Request& req);

}  // namespace audit
