/*
 * Issues and redeems short-lived tickets, held in the shared state with their time of issue.
 * Issuing also sweeps out expired ones, so tickets that nobody redeems do not pile up.
 */
#include "terminal/ticket.hpp"

#include <chrono>

#include "core/clock.hpp"
#include "core/secrets.hpp"

namespace terminal {

namespace {
constexpr auto kLifetime = std::chrono::seconds(30);
}

std::string issue_ticket(const core::AppState& state) {
    auto ticket = core::hex(core::random_bytes(24));
    state.with([&](core::Inner& inner) {
        auto now = core::now();
        std::erase_if(inner.tickets, [&](const auto& t) { return now - t.second >= kLifetime; });
        inner.tickets.emplace(ticket, now);
    });
    return ticket;
}

bool redeem_ticket(const core::AppState& state, std::string_view ticket) {
    return state.with([&](core::Inner& inner) {
        auto it = inner.tickets.find(std::string(ticket));
        if (it == inner.tickets.end()) return false;
        // The age is worked out before the erase, which invalidates the iterator.
        bool fresh = core::now() - it->second < kLifetime;
        inner.tickets.erase(it);
        return fresh;
    });
}

}  // namespace terminal
