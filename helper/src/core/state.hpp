#pragma once
// The state every handler shares: three paths and one lock around `Inner`.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/sysinfo.hpp"

namespace http {
class EventQueue;
}

namespace core {

// A reply to a desk ask or an approval question: a JSON value or a failure text.
using AskReply = std::variant<nlohmann::json, std::string>;
// What completes a waiting ask or question: run at most once, by whoever takes it out of
// the table; it must not block.
using AskDone = std::function<void(AskReply)>;

struct Pairing {
    std::string digest;  // SHA-256 hex of the pending code; the code itself is never kept
    Instant made;
};

struct Desk {
    std::shared_ptr<http::EventQueue> queue;
    std::uint64_t generation = 0;
};

struct Inner {
    std::vector<std::string> tokens;      // digests of browser tokens, in pairing order
    std::vector<std::string> mcp_tokens;  // digests of MCP access keys
    std::optional<Pairing> pairing;
    std::uint32_t wrong_tries = 0;
    SystemInfo system;
    std::map<std::string, Instant> tickets;  // terminal ticket -> issue time
    std::map<std::uint64_t, AskDone> pending;
    std::uint64_t next_id = 0;  // incremented before each use: the first id is 1
    std::optional<Desk> desk;
};

struct Shared {
    std::mutex mutex;
    Inner inner;
};

// Cloned into every handler; every clone sees the same Inner. Take the lock for one short
// step through `with`, never across a wait.
struct AppState {
    std::filesystem::path home;
    std::filesystem::path tokens_file;
    std::filesystem::path mcp_tokens_file;
    std::shared_ptr<Shared> shared;

    template <class F>
    auto with(F&& step) const {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return step(shared->inner);
    }
};

// The helper's TCP port: QUOR_HELPER_PORT when it parses as an unsigned 16-bit number
// (an optional "+", digits only), else 47011. Read once.
std::uint16_t port();
// With QUOR_HELPER_PORT=0 the system picks the port at bind time; from then on that
// port is the helper's port everywhere.
void set_bound_port(std::uint16_t bound);
// Parses a port the way QUOR_HELPER_PORT is read; nullopt when it does not parse.
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace core
