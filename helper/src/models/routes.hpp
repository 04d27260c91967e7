#pragma once
// The paired page's local model routes: the model list with the catalogue, downloads
// (streamed progress) and removal.
#include "core/state.hpp"
#include "http/router.hpp"
#include "models/name.hpp"

namespace models {

// GET /v1/models: the runtime, the machine's memory, the installed models, the catalogue.
http::Reply list(const core::AppState& state, const http::Request& req);
// POST /v1/models/pull: the runtime downloads the model; progress streams as lines.
http::Reply pull(const core::AppState& state, const http::Request& req, const Name& body);
// POST /v1/models/remove: the runtime deletes the model.
http::Reply remove(const core::AppState& state, const http::Request& req, const Name& body);

}  // namespace models
