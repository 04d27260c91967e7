#include "window_ui/module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace window::ui {

namespace fs = std::filesystem;

fs::path module_path() {
    std::error_code failed;
    auto program = fs::read_symlink("/proc/self/exe", failed);
    if (failed || !program.is_absolute()) return {};
    return program.parent_path() / QUOR_WINDOW_MODULE;
}

bool safe_to_load(const fs::path& file) {
    struct stat seen;
    if (::stat(file.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
    if (seen.st_uid != ::geteuid() && seen.st_uid != 0) return false;
    return (seen.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

const quor_window_module* load_module(const quor_window_host& host) {
    auto file = module_path();
    if (file.empty() || !safe_to_load(file)) return nullptr;
    // An absolute path: the loader searches nowhere else. Bound at once, so a module that
    // lacks a library fails here rather than in the middle of the window.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<quor_window_entry_fn>(::dlsym(handle, QUOR_WINDOW_ENTRY));
    const quor_window_module* module = entry ? entry(QUOR_WINDOW_ABI, &host) : nullptr;
    // A module that does not fit stays mapped: GTK and WebKit are not made to be unloaded.
    if (!module || module->abi != QUOR_WINDOW_ABI || module->size != sizeof(quor_window_module) || !module->init ||
        !module->post || !module->run)
        return nullptr;
    return module;
}

}  // namespace window::ui
