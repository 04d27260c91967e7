#pragma once
// Loading the window module, quor-window.so, from beside the program.
#include <filesystem>

#include "window_ui/module_abi.h"

namespace window::ui {

// Where the module must lie: the folder of this process's own program file
// (/proc/self/exe), never a search path, the working folder or LD_LIBRARY_PATH.
std::filesystem::path module_path();

// Whether a file is fit to be loaded as code into this process: a regular file owned by
// this user or by root that nobody else may write.
bool safe_to_load(const std::filesystem::path& file);

// Loads the module and answers its table; nullptr when it is missing, unsafe, will not
// load, lacks the entry point or speaks another ABI. The module keeps a copy of `host`.
const quor_window_module* load_module(const quor_window_host& host);

}  // namespace window::ui
