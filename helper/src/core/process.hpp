#pragma once
// The one way the helper starts short-lived helper programs: argv only, no shell, no
// inherited descriptors beyond standard input, output and error, default signal
// handling, and the child reaped so it never lingers as a zombie.
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

// Starts argv[0] (looked up in PATH) with the helper's environment and standard streams.
// Answers the process id, or nothing when it could not be started. A thread waits for
// its exit in the background.
std::optional<pid_t> start_detached(const std::vector<std::string>& argv);

// A long-running child that its owner signals and reaps itself (the bundled model
// runtime): argv[0] is a path, not looked up; the environment is the helper's own with
// `env` set on top; each standard stream is the given descriptor (duplicated into the
// child) or the null device when it is -1; every other descriptor is closed.
struct ChildSpec {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    bool own_group = false;  // the leader of a new process group, so it and its children can be signalled together
};
// The child's process id, or the system's words for why it could not start. Nothing
// waits for it: the caller must reap it.
struct Started {
    std::optional<pid_t> pid;
    std::string error;
};
Started start_child(const ChildSpec& spec);

// Opens an address in the user's browser through xdg-open. Failures are ignored: the
// address is also printed for the user.
void open_browser(const std::string& address);

// Runs the exit hooks, flushes the standard streams and ends the process at once
// (other threads are not unwound).
[[noreturn]] void exit_process(int status);
// A hook run by exit_process, in the order added.
void at_exit(void (*hook)());

}  // namespace core
