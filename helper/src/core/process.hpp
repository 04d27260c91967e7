#pragma once
// The one way the helper starts short-lived helper programs: argv only, no shell, no
// inherited descriptors beyond standard input, output and error, default signal
// handling, and the child reaped so it never lingers as a zombie.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace core {

// Starts argv[0] (looked up in PATH) with the helper's environment and standard streams.
// Answers the process id, or nothing when it could not be started (errno then says why).
// A thread waits for its exit in the background.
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
