#pragma once
// Loading the window module, quor-window.so, from beside the program.
#include <filesystem>

#include "window_ui/module_abi.h"

namespace window::ui {

// Where the module must lie: the folder of this process's own program file
// (/proc/self/exe), never a search path, the working folder or LD_LIBRARY_PATH.
std::filesystem::path module_path();

// Loads the module and answers its table; nullptr when it is missing, unfit to load as
// code (core::open_code_file), will not load, lacks the entry point or speaks another
// ABI. The module keeps a copy of `host`.
const quor_window_module* load_module(const quor_window_host& host);

}  // namespace window::ui
