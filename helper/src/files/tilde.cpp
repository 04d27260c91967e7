#include "files/tilde.hpp"

#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace files {

std::string tilde(const std::filesystem::path& home, const std::filesystem::path& path) {
    if (!core::inside(path, home)) return core::lossy_utf8(core::shown(path));
    auto h = core::path_names(home.native());
    auto p = core::path_names(path.native());
    if (p.size() == h.size()) return "~";
    // A backslash is an ordinary character in a Linux file name, so it is kept: turning it
    // into "/" would name another file when the page sends the path back.
    std::string rest;
    for (size_t i = h.size(); i < p.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += p[i];
    }
    return "~/" + core::lossy_utf8(rest);
}

}  // namespace files
