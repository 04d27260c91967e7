#include "terminal/routes.hpp"

#include "core/paths.hpp"
#include "core/tokens.hpp"
#include "terminal/session.hpp"
#include "terminal/ticket.hpp"

namespace terminal {

http::Reply pty_ticket(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    return http::json_reply({{"ticket", issue_ticket(state)}});
}

// The framework has already refused a bad query and a request that is not a WebSocket
// upgrade, and the guard a foreign Origin, all without touching the ticket.
http::Reply pty(const core::AppState& state, const http::Request& req, const PtyQ& q) {
    auto origin = req.header("origin");
    auto own = core::own_origins();
    if (!origin || (*origin != own[0] && *origin != own[1])) return http::err(403, "wrong origin");
    if (!redeem_ticket(state, q.ticket)) return http::err(401, "bad ticket");
    return http::websocket_upgrade(run_pty(core::shown(state.home), size_from_query(q.cols, q.rows)));
}

}  // namespace terminal
