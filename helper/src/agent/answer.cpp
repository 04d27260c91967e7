/*
 * Turns an unpaired caller away with 401 before touching the table, then completes the waiting
 * entry; an id with nothing left to complete gets 410.
 */
#include "agent/answer.hpp"

#include "core/tokens.hpp"
#include "mcp/desk.hpp"

namespace agent {

http::Reply answer(const core::AppState& state, const http::Request& req, const Answer& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!mcp::complete(state, body.id, mcp::ok(body.yes)))
        return http::err(410, "that question has already been answered or timed out");
    return http::json_reply({{"ok", true}});
}

}  // namespace agent
