#include "core/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

extern char** environ;

namespace core {

std::optional<pid_t> start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Whatever a racing thread opened without close-on-exec stays in the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return std::nullopt;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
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
    if (leaving.test_and_set())
        for (;;) ::pause();
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> lock(g_hooks_mutex);
        hooks = g_hooks;
    }
    for (auto hook : hooks) hook();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace core
