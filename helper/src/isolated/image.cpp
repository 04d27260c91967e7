/*
 * Derives the Isolated mode's paths from the config directory and picks the folder that a base
 * image comes from.
 */
#include <cstdlib>

#include "core/paths.hpp"
#include "isolated/isolated.hpp"

namespace isolated {

namespace {
fs::path own_folder() { return core::config_dir() / "isolated"; }
}  // namespace

fs::path prefs_file() { return own_folder() / "prefs.json"; }

fs::path guest_dir() { return own_folder() / "guest"; }

bool has_image(const fs::path& folder) {
    for (const char* name : {"disk.img", "vmlinuz", "initrd.img"}) {
        // With an error_code, a file that is missing or cannot be examined counts as false instead
        // of throwing.
        std::error_code ec;
        if (!fs::is_regular_file(folder / name, ec)) return false;
    }
    return true;
}

std::optional<fs::path> base() {
    // A QUOR_GUEST folder lacking one of the three files is passed over.
    if (const char* named = std::getenv("QUOR_GUEST"); named && has_image(named)) return fs::path(named);
    if (auto fallback = own_folder() / "base"; has_image(fallback)) return fallback;
    return std::nullopt;
}

}  // namespace isolated
