#pragma once
// The user's login shell as the terminal starts it.
#include <optional>
#include <string>
#include <vector>

namespace terminal {

struct Command {
    std::string program;            // the file to run
    std::vector<std::string> argv;  // argv[0] first
    std::vector<std::string> env;   // NAME=value entries
    std::string cwd;
};

// The program in SHELL ("/bin/sh" when it is unset or not UTF-8; a name without "/" is
// looked up in PATH and must be an executable file), with "-l", in `home`, with the
// helper's environment and TERM, COLORTERM and QUOR set on top. Nothing when a bare
// name is not found.
std::optional<Command> login_shell(const std::string& home);

}  // namespace terminal
