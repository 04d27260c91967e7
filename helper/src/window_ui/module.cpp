#include "window_ui/module.hpp"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "core/code_file.hpp"

namespace window::ui {

namespace fs = std::filesystem;

fs::path module_path() {
    std::error_code failed;
    auto program = fs::read_symlink("/proc/self/exe", failed);
    if (failed || !program.is_absolute()) return {};
    return program.parent_path() / QUOR_WINDOW_MODULE;
}

const quor_window_module* load_module(const quor_window_host& host) {
    auto path = module_path();
    if (path.empty()) return nullptr;
    auto file = core::open_code_file(path);
    if (!file) return nullptr;
    // The very file that was checked, through its descriptor: a name swapped since loads
    // nothing else, and the loader searches nowhere. Bound at once, so a module that lacks
    // a library fails here rather than in the middle of the window.
    std::string checked = "/proc/self/fd/" + std::to_string(file->get());
    void* handle = ::dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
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
