#pragma once
// The terminal's two routes: a ticket for the paired page, then the WebSocket it admits.
#include <cstdint>
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace terminal {

// Query of /v1/pty.
struct PtyQ {
    std::string ticket;
    std::optional<std::uint16_t> cols;
    std::optional<std::uint16_t> rows;
    static bool read(http::QueryFields& f, PtyQ& q) {
        return f.req("ticket", q.ticket) && f.opt_uint("cols", q.cols) && f.opt_uint("rows", q.rows);
    }
};

http::Reply pty_ticket(const core::AppState& state, const http::Request& req);
http::Reply pty(const core::AppState& state, const http::Request& req, const PtyQ& q);

}  // namespace terminal
