#pragma once
// Start-up: the program entry's modes and the server routine.
#include <string>
#include <vector>

#include "window_ui/window_ui.hpp"

namespace app {

struct Args {
    std::vector<std::string> words;
    bool has(const char* word) const;
};

// Prepares the state, binds the port (or hands over to a running helper), prints the
// banner and serves. Returns only when it ends without serving; answers the exit status.
// In window mode `started` tells the window what to open (or that another helper runs).
int serve(const Args& args, window::StartedChannel* started, bool windowed);

}  // namespace app
