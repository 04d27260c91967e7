#pragma once
// The desk bridge: the helper's way of asking the open desktop page to act. The page holds
// an event stream open on /v1/desk; each ask goes down it as one frame with an id, and the
// page posts the answer to /v1/desk/reply. The page that connected last is the desk.
//
// The table of waiting asks (Inner.pending) and its counter (Inner.next_id) are shared with
// the Assistant's approval questions: either reply route completes either kind.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.hpp"
#include "http/router.hpp"
#include "mcp/outcome.hpp"

namespace mcp {

inline constexpr std::string_view kNoDesktop =
    "No Corvane OS desktop is open in a browser. Ask the user to open Corvane OS, then try again.";
inline constexpr std::string_view kWentAway = "The desktop page went away. Ask the user to open Corvane OS again.";
inline constexpr std::string_view kNoAnswer = "The desktop didn't answer in time.";

// Body of /v1/desk/reply.
struct Reply {
    std::uint64_t id = 0;
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
    static bool read(http::Fields& f, Reply& r) {
        return f.req("id", r.id) && f.opt("result", r.result) && f.opt("error", r.error);
    }
};

http::Reply desk(const core::AppState& state, const http::Request& req);
http::Reply desk_reply(const core::AppState& state, const http::Request& req, const Reply& body);

// Asks the desk page to carry out a verb and hands `done` its answer: the page's JSON value,
// its error text, or one of the three texts above. No thread waits meanwhile: the frame
// waits for room in the page's queue for up to the answer time, then the page has the
// answer time to answer. `done` runs once: at once in the caller when no page is open, else
// later on another thread (so it must not block).
void ask_desk(const core::AppState& state, std::string_view verb, const nlohmann::json& args,
              std::function<void(Outcome)> done);

// Completes the waiting ask or approval question with that id; false when none waits.
bool complete(const core::AppState& state, std::uint64_t id, core::AskReply answer);

// Makes the queue the desk, replacing the one before, and starts its keep-alive.
// Answers the new desk's generation.
std::uint64_t connect(const core::AppState& state, std::shared_ptr<http::EventQueue> queue);

// How long an ask waits for room and then for its answer, and how often an idle stream
// hears from the helper.
struct DeskTimes {
    std::chrono::milliseconds answer{15000};
    std::chrono::milliseconds keepalive{20000};
};
void set_desk_times_for_tests(DeskTimes times);

}  // namespace mcp
