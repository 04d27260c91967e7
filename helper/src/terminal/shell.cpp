/*
 * Works out how to start the user's login shell, without starting it. The value of SHELL is taken
 * as a path or, when it is a bare name, searched for in PATH; the environment is then copied from
 * this process with three entries replaced.
 */
#include "terminal/shell.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/text.hpp"

extern char** environ;

namespace terminal {

namespace {

bool executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable file of that name in the folders of PATH.
std::optional<std::string> search_path(const std::string& name, const std::string& home) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return std::nullopt;
    // Walks PATH one entry at a time. With PATH "/usr/bin::bin", home "/home/u" and name "zsh" it
    // tries "/usr/bin/zsh", "/home/u//zsh" and "/home/u/bin/zsh", in that order.
    std::string_view rest(path);
    for (;;) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty or relative entry means a folder relative to where the shell starts.
        std::string candidate;
        if (!dir.starts_with('/')) candidate.append(home).append("/");
        candidate.append(dir).append("/").append(name);
        if (executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::optional<Command> login_shell(const std::string& home) {
    const char* shell = std::getenv("SHELL");
    std::string name = shell && core::valid_utf8(shell) ? shell : "/bin/sh";

    Command cmd;
    if (name.find('/') != std::string::npos) {
        cmd.program = name;
    } else {
        auto found = search_path(name, home);
        if (!found) return std::nullopt;
        cmd.program = *found;
    }
    // argv[0] keeps the name as SHELL gave it, even when the program is a path found through PATH.
    cmd.argv = {name, "-l"};
    cmd.cwd = home;

    // The "=" belongs to the prefix, so TERMINFO=... is not mistaken for TERM. The inherited
    // entries are dropped before the new ones are added, so none of the three names occurs twice.
    static const std::string_view kOwn[] = {"TERM=", "COLORTERM=", "QUOR="};
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (auto prefix : kOwn) replaced = replaced || entry.starts_with(prefix);
        if (!replaced) cmd.env.emplace_back(entry);
    }
    cmd.env.push_back("TERM=xterm-256color");
    cmd.env.push_back("COLORTERM=truecolor");
    cmd.env.push_back("QUOR=1");
    return cmd;
}

}  // namespace terminal
