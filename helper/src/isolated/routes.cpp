/*
 * Answers the two /v1/isolated requests. Both pass through refused first, then call into the guest
 * and preference code, and each action that succeeds replies with a freshly built status record,
 * so the panel needs no second request.
 */
#include "isolated/routes.hpp"

#include <exception>

#include "core/status.hpp"
#include "core/tokens.hpp"
#include "isolated/isolated.hpp"

namespace isolated {

namespace {
// The Modes panel belongs to the computer's own desktop, not to the guest's.
std::optional<http::Reply> refused(const core::AppState& state, const http::Request& req) {
    // Pairing is checked first, so an unpaired caller gets 401 on either desktop and does not
    // learn which one it reached.
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (core::inside_isolated()) return http::err(404, "this is the Isolated desktop");
    return std::nullopt;
}
}  // namespace

http::Reply status(const core::AppState& state, const http::Request& req) {
    if (auto no = refused(state, req)) return *no;
    return http::json_reply(status_json());
}

// Runs on the pool for blocking work: stopping a guest can take about 10 s.
http::Reply act(const core::AppState& state, const http::Request& req, const Act& body) {
    if (auto no = refused(state, req)) return *no;
    if (body.action == "stop") {
        // An exception from stop is dropped; the status record in the reply shows the phase as it
        // then stands.
        try {
            stop();
        } catch (const std::exception&) {
        }
        return http::json_reply(status_json());
    }
    if (body.action == "start") {
        std::optional<std::string> failure;
        try {
            failure = start();
        } catch (const std::exception&) {
            failure = "failed";
        }
        // The error text itself is the reply's message, so with start as it stands the panel gets
        // 409 and kBlocker.
        if (failure) return http::err(409, *failure);
        return http::json_reply(status_json());
    }
    if (body.action == "prefs") {
        // A missing or unknown value is saved as "connected", so no other word reaches the file.
        std::string mode = body.start && *body.start == "isolated" ? "isolated" : "connected";
        if (save_start_mode(mode)) return http::err(500, "couldn't save");
        return http::json_reply(status_json());
    }
    return http::err(400, "unknown action");
}

}  // namespace isolated
