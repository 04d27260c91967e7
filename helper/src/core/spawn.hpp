#pragma once
// Starting one program, shared by `run` and `Child` (see process.hpp for the rules).
#include <sys/types.h>

#include "core/process.hpp"

namespace core::detail {

// Where one standard stream of the child goes: a descriptor of the helper's, or one of these.
inline constexpr int kNullDevice = -1;
inline constexpr int kInherit = -2;

struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;  // a process descriptor, close-on-exec; the caller owns it
    int error = 0;   // the error number when nothing started
};

// With `program` (a descriptor from open_code_file) the child runs that file, and argv[0]
// is only the name it is given.
Spawned spawn(const Command& cmd, int out, int err, bool own_group, int program = -1);

// Sends a signal through a process descriptor; false when it was not delivered.
bool send_signal(int pidfd, int sig);

// How the child behind a process descriptor ended; nothing while it runs or when the
// system cannot say. `wait` blocks until it has ended.
std::optional<Exit> reap(int pidfd, bool wait);

}  // namespace core::detail
