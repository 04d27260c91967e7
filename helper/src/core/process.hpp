#pragma once
// The one way the helper starts programs. Every child gets argv only (never a shell),
// standard input on the null device, no descriptor of the helper's beyond the standard
// three, every signal at its default and none blocked, and is reaped.
//
// Two shapes:
//   run    a program the caller waits for: output captured (or dropped), a time limit
//          after which the program and everything it started are killed;
//   Child  a program that lives on (a window, the model runtime): kept through a handle
//          that can ask whether it still runs, signal it, stop it and wait for it. A
//          child whose handles are all gone is still reaped by the kit.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {

// What to start. argv[0] is looked up in the helper's PATH unless it holds a "/".
struct Command {
    std::vector<std::string> argv;
    std::optional<std::vector<std::string>> env;  // "NAME=value" entries; the helper's own when unset
    std::filesystem::path cwd;                    // the helper's working folder when empty
};

// The helper's environment with each "NAME=value" of `entries` put in place of that name.
std::vector<std::string> environment_with(const std::vector<std::string>& entries);

// How a program ended.
struct Exit {
    bool signalled = false;
    int code = 0;  // the exit code, or the signal's number
    bool core_dumped = false;

    bool success() const { return !signalled && code == 0; }
    // "exit status: 3", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
    std::string text() const;
};

// The system's words for an error number: "No such file or directory (os error 2)".
std::string os_error(int error);

// Where a program's standard output and standard error go.
enum class Output {
    null,     // the null device
    inherit,  // the helper's own
    capture,  // collected for the caller (run only)
};

// What each captured stream keeps; the rest is read and dropped, so the program never
// blocks on a full pipe.
inline constexpr size_t kCaptureLimit = 4 * 1024 * 1024;

struct Ran {
    enum class Outcome {
        ended,        // `exit` says how
        not_started,  // `error` says why
        timed_out,    // killed at the limit, with everything it started
        lost,         // the system could not say how it ended; it was killed
    };
    Outcome outcome = Outcome::not_started;
    int error = 0;
    Exit exit;             // how it ended; after timed_out or lost, the kill
    std::string out, err;  // with Output::capture: the bytes written, as written
};

// Starts the program in a process group of its own and waits, draining its output, until
// it has ended and its output is closed, or until `limit` has passed. At the limit
// everything of its group still running is killed: the program itself (timed_out), or
// what it left behind holding its output (the program counts as ended, with what it
// wrote so far). Blocks the calling thread: call it on the pool for blocking work.
Ran run(const Command& cmd, std::chrono::milliseconds limit, Output output = Output::capture);

// How a long-lived child is started.
struct ChildOptions {
    Output output = Output::inherit;  // null or inherit
    // When set, standard output and error are appended to this file (made with mode 0600).
    std::filesystem::path log;
    // A process group of its own, so that signals reach whatever it starts too.
    bool own_group = false;
    // argv[0] is the path of a program that ships with the helper and runs as this user:
    // it is started only when open_code_file finds it fit (else EACCES), and from that
    // very descriptor, so a name swapped after the check starts nothing else.
    bool shipped = false;
};

namespace detail {
struct ChildState;
}

// A handle to a long-lived child. Copies share one child. Safe to use from any thread.
class Child {
public:
    // Starts the program; nothing (and the error number in `error`) when it cannot start.
    static std::optional<Child> start(const Command& cmd, const ChildOptions& options = {}, int* error = nullptr);

    pid_t pid() const;
    // Whether it still runs; never waits.
    bool running() const;
    // How it ended, once it has.
    std::optional<Exit> exit() const;
    // Waits at most `limit` for it to end.
    std::optional<Exit> wait_for(std::chrono::milliseconds limit) const;
    Exit wait() const;
    // Sends a signal (to its whole group when it has one). False when nothing received it,
    // and always once it has ended.
    bool signal(int sig) const;
    // Sends `first`, gives it `grace` to end, then kills it (and what is left of its group)
    // and waits until it is reaped.
    Exit stop(std::chrono::milliseconds grace, int first = SIGHUP) const;

private:
    explicit Child(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChildState> state_;
};

// Starts argv[0] (looked up in PATH) with the helper's environment and standard streams,
// and lets it run; the kit reaps it. Answers the process id, or nothing when it could not
// be started.
std::optional<pid_t> start_detached(const std::vector<std::string>& argv);

// Opens an address in the user's browser through xdg-open. Failures are ignored: the
// address is also printed for the user.
void open_browser(const std::string& address);

// Runs the exit hooks, flushes the standard streams and ends the process at once
// (other threads are not unwound, static objects are not destroyed under them). Only the
// first call does this; a later one from another thread waits for the end.
[[noreturn]] void exit_process(int status);
// A hook run by exit_process, in the order added.
void at_exit(void (*hook)());

}  // namespace core
