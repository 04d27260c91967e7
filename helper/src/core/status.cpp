/*
 * Answers the status routes with JSON built from the environment, the host and the shared state.
 * whoami, stats and quit turn away a request that authed does not accept before they do anything
 * else. stats copies its figures out of the shared Inner under the lock and builds the reply after
 * letting it go. quit only schedules the end of the process, so its own reply can still be
 * returned.
 */
#include "core/status.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"
#include "core/version.hpp"
#include "http/json.hpp"
#include "http/server.hpp"
#include "http/timer.hpp"
#include "runtime/runtime.hpp"
#include "window_ui/window_ui.hpp"

namespace core {

// Only the presence of the variable counts; an empty value answers true as well.
bool inside_isolated() { return std::getenv("QUOR_VSOCK_PORT") != nullptr; }

namespace {

// A single-precision figure written with the digits that identify it as a float
// (0.1f is 0.1, not 0.10000000149011612).
http::json float_number(float value) {
    // JSON has no way to write NaN or infinity, so such a figure becomes null.
    if (!std::isfinite(value)) return nullptr;
    char buf[32];
    // to_chars picks the shortest text that reads back as the same float, and parsing that text
    // gives the nearest double. It writes no terminating zero, hence the string built from the
    // range before strtod.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::strtod(std::string(buf, end).c_str(), nullptr);
}

// The stats object from the reader's figures; host and OS are read here.
http::json stats_object(unsigned cores, float cpu, std::uint64_t total, std::uint64_t available, std::uint64_t uptime,
                        double load) {
    // Needs available to be no larger than total, or the unsigned subtraction wraps;
    // refresh_memory clamps it so.
    std::uint64_t used = total - available;
    // Without a memory figure, total and used are both 0, and a total of 1 keeps the division
    // defined, so ram is 0. With 8 GiB in total and 6 available, ram is 25.
    std::uint64_t reported_total = total == 0 ? 1 : total;
    return {
        {"cores", cores},
        {"cpu", float_number(cpu)},
        {"host", SystemInfo::host_name()},
        {"load", load},
        {"os", SystemInfo::long_os_version()},
        {"ram", static_cast<double>(used) * 100.0 / static_cast<double>(reported_total)},
        {"ramTotal", reported_total},
        {"ramUsed", used},
        {"uptime", uptime},
    };
}

}  // namespace

std::string user_name() {
    // USERNAME is tried only when USER is missing or not UTF-8; a USER that is set but empty is
    // returned as it is.
    for (const char* name : {"USER", "USERNAME"}) {
        const char* value = std::getenv(name);
        if (value && valid_utf8(value)) return value;
    }
    return "";
}

http::Reply hello() {
    return http::json_reply({{"isolated", inside_isolated()}, {"name", "quor-helper"}, {"version", kVersion}});
}

http::Reply whoami(const AppState& state, const http::Request& req) {
    if (!authed(state, req)) return http::err(401, "not paired");
    return http::json_reply({
        {"arch", SystemInfo::arch()},
        {"home", shown(state.home)},
        {"host", SystemInfo::host_name()},
        {"isolated", inside_isolated()},
        {"os", "linux"},
        {"user", user_name()},
        {"version", kVersion},
    });
}


http::Reply stats(const AppState& state, const http::Request& req) {
    if (!authed(state, req)) return http::err(401, "not paired");
    unsigned cores = 0;
    float cpu = 0;
    std::uint64_t total = 0, available = 0, uptime = 0;
    double load = 0;
    // Refreshing and copying in one locked step makes all the figures belong to the same sample,
    // even when several requests arrive together.
    state.with([&](Inner& inner) {
        inner.system.refresh();
        cores = inner.system.cores();
        cpu = inner.system.cpu();
        total = inner.system.total_memory();
        available = inner.system.available_memory();
        uptime = inner.system.uptime_seconds();
        load = inner.system.load();
    });
    return http::json_reply(stats_object(cores, cpu, total, available, uptime, load));
}

http::Reply show_window() {
    // The browser is the fallback when show answers false; the reply does not tell the two cases
    // apart.
    if (!window::ui::show()) open_browser("http://127.0.0.1:" + std::to_string(port()) + "/");
    return http::json_reply({{"shown", true}});
}

http::Reply quit(const AppState& state, const http::Request& req) {
    if (!authed(state, req)) return http::err(401, "not paired");
    say("Quit from the desktop.");
    // The desk page's event stream ends cleanly rather than breaking off with the process.
    state.with([](Inner& in) {
        if (in.desk) in.desk->queue->close();
    });
    runtime::stop();
    // The exit is left to the timer, so this handler can return first; exiting here would lose the
    // reply.
    http::after(std::chrono::milliseconds(300), [] { exit_process(0); });
    return http::json_reply({{"quitting", true}});
}

}  // namespace core
