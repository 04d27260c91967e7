/*
 * Gathers the smaller process helpers: building a child's environment, wording exits and errors,
 * starting programs nobody waits for, and ending the process. Hooks registered through at_exit
 * wait in a mutex-guarded list until exit_process runs them.
 */
#include "core/process.hpp"

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

extern char** environ;

namespace core {

std::vector<std::string> environment_with(const std::vector<std::string>& entries) {
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // Names are compared up to the first "=": with A=1 and B=3 set, the entry A=2 gives B=3,
        // A=2.
        for (auto& own : entries) replaced = replaced || name_of(own) == name_of(entry);
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), entries.begin(), entries.end());
    return env;
}

std::string Exit::text() const {
    if (!signalled) return "exit status: " + std::to_string(code);
    std::string out = "signal: " + std::to_string(code);
    // The name is null for a signal number the library does not know; the number then stands
    // alone.
    if (const char* name = ::sigabbrev_np(code)) out += std::string(" (SIG") + name + ")";
    if (core_dumped) out += " (core dumped)";
    return out;
}

std::string os_error(int error) {
    char buf[256];
    // The GNU form may return a fixed string and leave buf untouched, so only the returned pointer
    // is used.
    const char* words = ::strerror_r(error, buf, sizeof buf);
    return std::string(words) + " (os error " + std::to_string(error) + ")";
}

std::optional<pid_t> start_detached(const std::vector<std::string>& argv) {
    auto child = Child::start(Command{argv, std::nullopt, {}});
    if (!child) return std::nullopt;
    return child->pid();
}

void open_browser(const std::string& address) { start_detached({"xdg-open", address}); }

namespace {
std::mutex g_hooks_mutex;
std::vector<void (*)()> g_hooks;
}  // namespace

void at_exit(void (*hook)()) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    g_hooks.push_back(hook);
}

void exit_process(int status) {
    // The first caller ends the process; anyone racing it (a window's close against
    // quit's timer) waits here for that end instead of running the hooks again.
    static std::atomic_flag leaving = ATOMIC_FLAG_INIT;
    // A hook must not call exit_process itself, or it would wait here for its own end.
    if (leaving.test_and_set())
        for (;;) ::pause();
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> lock(g_hooks_mutex);
        // Hooks run from a copy with the mutex released, so one that calls at_exit does not
        // deadlock, though its addition is not run.
        hooks = g_hooks;
    }
    for (auto hook : hooks) hook();
    // _exit does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace core
