#pragma once
// The pseudo-terminal itself: open a pair, start a program on it, resize it, stop the
// program. Every descriptor the helper holds here is close-on-exec.
#include <sys/types.h>

#include <optional>
#include <string>

#include "terminal/fd.hpp"
#include "terminal/shell.hpp"
#include "terminal/size.hpp"

namespace terminal {

struct PtyPair {
    Fd controller;  // the helper's side
    Fd terminal;    // the program's side
};

std::optional<PtyPair> open_pty(Size size);

bool resize(int controller, Size size);

// Starts the command with the terminal as its controlling terminal and standard input,
// output and error, as the leader of a new session, with default signal dispositions, an
// empty signal mask and no other descriptor. Answers once the program runs (its exec
// succeeded); nothing when it could not be started.
std::optional<pid_t> start_on_terminal(const Command& cmd, int terminal);

// Hang-up first, checked at once and four more times 50 ms apart, then a kill; true
// once the child is reaped. False only when not even the hang-up could be sent.
bool stop_child(pid_t pid);
// Waits for the child's end and reaps it.
void wait_child(pid_t pid);

}  // namespace terminal
