#include "files/tilde.hpp"

#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace files {

namespace {

std::vector<std::string_view> names(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string tilde(const std::filesystem::path& home, const std::filesystem::path& path) {
    auto h = names(home.native());
    auto p = names(path.native());
    bool below = p.size() >= h.size() && std::equal(h.begin(), h.end(), p.begin());
    if (!below) return core::lossy_utf8(core::shown(path));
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
