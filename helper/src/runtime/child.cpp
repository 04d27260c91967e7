// The bundled runtime as this helper's child: started by the first request that needs a
// runtime while none answers, reaped when it exits, stopped with the helper.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <utility>

#include "core/file_text.hpp"
#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/private_file.hpp"
#include "core/process.hpp"
#include "core/state.hpp"
#include "runtime/env.hpp"
#include "runtime/runtime.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

// The one child slot: every start and stop happens under this lock, so at most one
// bundled runtime is started at a time. The kit reaps the child when it ends; the handle
// stays here until a new start replaces it or stop takes it out.
std::mutex g_mutex;
std::optional<core::Child> g_child;

constexpr long kFindProbeMs = 400;
constexpr long kWaitProbeMs = 300;
constexpr int kWaitTries = 75;
constexpr auto kWaitPause = std::chrono::milliseconds(200);

fs::path pid_file() { return core::config_dir() / "runtime.pid"; }
fs::path log_file() { return core::config_dir() / "runtime.log"; }

// A started runtime needs a while before it answers: up to 75 probes, 200 ms apart.
void wait_for_bundled() {
    for (int i = 0; i < kWaitTries; ++i) {
        if (answers(kBundledAddress, kWaitProbeMs)) return;
        std::this_thread::sleep_for(kWaitPause);
    }
}

// Starts the bundled program with the lock held; false when it could not start.
bool start_bundled(const fs::path& program) {
    std::error_code ec;
    fs::create_directories(models_dir(), ec);
    fs::create_directories(core::config_dir(), ec);
    // Emptied at each start. The log may hold prompts and model names: owner-only, also
    // when an older file was not.
    int log = ::open(log_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log >= 0) {
        ::fchmod(log, 0600);
        ::close(log);
    }

    core::Command command;
    command.argv = {program.native(), "serve"};
    command.env = core::environment_with({"OLLAMA_HOST=127.0.0.1:" + std::to_string(kBundledPort),
                                          "OLLAMA_MODELS=" + models_dir().native()});
    core::ChildOptions options;
    options.output = core::Output::null;
    if (log >= 0) options.log = log_file();
    options.own_group = true;
    options.shipped = true;
    int error = 0;
    auto child = core::Child::start(command, options, &error);
    if (!child) {
        core::warn("Couldn't start the bundled runtime: " + core::os_error(error));
        return false;
    }
    core::say("Started the bundled model runtime on port " + std::to_string(kBundledPort) + ".");
    core::save_file_private(pid_file(), std::to_string(child->pid()));
    g_child = std::move(child);
    return true;
}

// The number in runtime.pid: white space around it, an optional "+", then digits.
std::optional<std::uint32_t> read_pid_file() {
    auto read = core::read_whole(pid_file(), 4096);
    if (!read) return std::nullopt;
    const std::string& text = *read;
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return core::parse_u32(std::string_view(text).substr(a, b - a));
}

// Whether the process is the bundled runtime's program: a pid file outlives its
// process, and the number may since have gone to anything else.
bool runs_bundled_program(pid_t pid) {
    auto program = bundled();
    if (!program) return false;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return false;
    fs::path expected = fs::canonical(*program, ec);
    return !ec && exe == expected;
}

void terminate(pid_t pid) {
    if (::getpgid(pid) == pid) ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
}

// A runtime that an earlier helper started and never stopped (it was killed, say).
void stop_stale() {
    auto number = read_pid_file();
    if (!number) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_child) return;
    }
    if (!answers(kBundledAddress, kWaitProbeMs)) return;
    if (*number < 2 || *number > static_cast<std::uint32_t>(INT_MAX)) return;
    auto pid = static_cast<pid_t>(*number);
    if (pid == ::getpid() || !runs_bundled_program(pid)) return;
    terminate(pid);
}

}  // namespace

std::string url() {
    if (auto fixed = stand_in_address()) return *fixed;
    std::string user = theirs();
    if (answers(user, kFindProbeMs)) return user;
    if (answers(kBundledAddress, kFindProbeMs)) return kBundledAddress;

    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_child && g_child->running()) {
        lock.unlock();
        wait_for_bundled();
        return kBundledAddress;
    }
    auto program = bundled();
    if (!program || !start_bundled(*program)) return user;
    lock.unlock();
    wait_for_bundled();
    return kBundledAddress;
}

std::string kind() {
    if (env_set("QUOR_HOST_MODELS")) return "host";
    if (env_set("QUOR_OLLAMA")) return "stand-in";
    if (answers(theirs(), kWaitProbeMs)) return "yours";
    if (answers(kBundledAddress, kWaitProbeMs)) return "bundled";
    if (bundled()) return "bundled-idle";
    return "none";
}

void stop() {
    stop_stale();
    std::error_code ec;
    fs::remove(pid_file(), ec);

    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_child) return;
    core::Child child = std::move(*g_child);
    g_child.reset();
    if (child.pid() < 2 || child.pid() == ::getpid()) return;
    // Terminate to the runtime and all it started, then kill without waiting: quitting
    // should not hang on a runtime that takes its time.
    child.stop(std::chrono::milliseconds(0), SIGTERM);
}

}  // namespace runtime
