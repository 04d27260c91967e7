// The bundled runtime as this helper's child: started by the first request that needs a
// runtime while none answers, reaped when it exits, stopped with the helper.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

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

struct Child {
    pid_t pid = 0;
    bool exited = false;  // reaped: from then on the number may name another process
};

// The one child slot. Every start, status check, reaping and signal of the child happens
// under this lock, so a pid is never signalled after the system could have reused it.
std::mutex g_mutex;
std::optional<Child> g_child;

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

// Reaps the child once it exits. The wait itself does not reap (WNOWAIT): reaping
// happens under the lock, and only while the slot still holds this child.
void watch(pid_t pid) {
    std::thread([pid] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_child || g_child->pid != pid || g_child->exited) return;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) g_child->exited = true;
    }).detach();
}

// The non-blocking status check: true when the child has exited, nothing when the
// check itself fails. Called with the lock held.
std::optional<bool> has_exited(Child& child) {
    if (child.exited) return true;
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
        child.exited = true;
        return true;
    }
    if (r == 0) return false;
    return std::nullopt;
}

// Starts the bundled program with the lock held; false when it could not start.
bool start_bundled(const fs::path& program) {
    std::error_code ec;
    fs::create_directories(models_dir(), ec);
    fs::create_directories(core::config_dir(), ec);
    // The runtime's log may hold prompts and model names: owner-only, also when an
    // older file was not.
    int log = ::open(log_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log >= 0) ::fchmod(log, 0600);

    core::ChildSpec spec;
    spec.argv = {program.native(), "serve"};
    spec.env = {{"OLLAMA_HOST", "127.0.0.1:" + std::to_string(kBundledPort)}, {"OLLAMA_MODELS", models_dir().native()}};
    spec.stdout_fd = log;
    spec.stderr_fd = log;
    spec.own_group = true;
    auto started = core::start_child(spec);
    if (log >= 0) ::close(log);
    if (!started.pid) {
        core::warn("Couldn't start the bundled runtime: " + started.error);
        return false;
    }
    core::say("Started the bundled model runtime on port " + std::to_string(kBundledPort) + ".");
    core::save_file_private(pid_file(), std::to_string(*started.pid));
    g_child = Child{*started.pid, false};
    watch(*started.pid);
    return true;
}

// The number in runtime.pid: white space around it, an optional "+", then digits.
std::optional<std::uint32_t> read_pid_file() {
    std::ifstream in(pid_file(), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    if (g_child) {
        auto exited = has_exited(*g_child);
        if (exited && !*exited) {
            lock.unlock();
            wait_for_bundled();
            return kBundledAddress;
        }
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
    Child child = *g_child;
    g_child.reset();
    // A child already reaped is gone, and its number no longer ours to signal.
    if (child.exited || child.pid < 2 || child.pid == ::getpid()) return;
    terminate(child.pid);
    ::kill(child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace runtime
