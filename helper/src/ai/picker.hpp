#pragma once
// GET /v1/ai/models: the models a person can talk to, local ones first, then the hosted
// ones while a key is stored.
#include "core/state.hpp"
#include "http/router.hpp"

namespace ai {

http::Reply ai_models(const core::AppState& state, const http::Request& req);

}  // namespace ai
