// POST /v1/models/remove: the runtime deletes one model; its status code decides the answer.
#include "core/fetch.hpp"
#include "core/output.hpp"
#include "core/tokens.hpp"
#include "models/routes.hpp"
#include "runtime/runtime.hpp"

namespace models {

// Pairing and the name are checked before the runtime is contacted, so a refused request deletes
// nothing.
http::Reply remove(const core::AppState& state, const http::Request& req, const Name& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!model_ok(body.name)) return http::err(400, "bad model name");

    // Declared outside the try block because the status is read after it.
    core::Fetched got;
    try {
        core::Outbound call;
        call.method = "DELETE";
        call.url = runtime::url() + "/api/delete";
        call.headers.push_back("content-type: application/json");
        call.body = http::dump({{"model", body.name}});
        call.total_ms = 30000;
        got = core::fetch(call);
    } catch (const std::exception& e) {
        return http::err(502, e.what());
    }
    // A runtime that gave no answer is a 502 with the reason, like a thrown exception.
    if (got.error) return http::err(502, *got.error);
    // Only 200 counts as removed. Any other status except 404, even another 2xx, becomes a 502
    // that names it.
    if (got.status == 200) {
        core::say("Removed model " + body.name + ".");
        return http::json_reply({{"removed", true}});
    }
    if (got.status == 404) return http::err(404, "no such model");
    return http::err(502, "the runtime answered " + std::to_string(got.status));
}

}  // namespace models
