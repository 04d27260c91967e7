#include "core/paths.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/state.hpp"
#include "core/text.hpp"
#include "http/guard.hpp"

namespace core {

namespace {

std::optional<fs::path> canonical(const fs::path& p) {
    char buf[PATH_MAX];
    if (!realpath(p.c_str(), buf)) return std::nullopt;
    return fs::path(buf);
}

}  // namespace

std::vector<std::string_view> path_names(std::string_view path) {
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

fs::path config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "quor-helper";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".config" / "quor-helper";
}

HomeResult home_dir() {
    const char* home = std::getenv("HOME");
    if (!home) return {std::nullopt, "no home folder"};
    char buf[PATH_MAX];
    if (!realpath(home, buf)) return {std::nullopt, std::string("home folder: ") + std::strerror(errno)};
    return {fs::path(buf), {}};
}

bool inside(const fs::path& path, const fs::path& home) {
    auto p = path_names(path.native());
    auto h = path_names(home.native());
    return p.size() >= h.size() && std::equal(h.begin(), h.end(), p.begin());
}

std::optional<fs::path> resolve(const fs::path& home, std::string_view input, bool must_exist) {
    if (input.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view text = trim_unicode(input);
    if (text.starts_with('~')) {
        text.remove_prefix(1);
        while (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
    }
    std::string joined = text.starts_with('/') ? std::string(text) : home.native() + "/" + std::string(text);
    auto parts = path_names(joined);
    for (auto& part : parts)
        if (part == "..") return std::nullopt;

    std::optional<fs::path> result;
    if (must_exist) {
        result = canonical(joined);
    } else {
        // The last name (ignoring "." names and trailing slashes) is kept as given.
        std::vector<std::string> kept;
        for (auto part : parts)
            if (part != ".") kept.emplace_back(part);
        if (kept.empty()) return std::nullopt;  // the root has no name to write
        std::string parent = "/";
        for (size_t i = 0; i + 1 < kept.size(); ++i) parent += kept[i] + "/";
        auto folder = canonical(parent);
        if (!folder) return std::nullopt;
        result = *folder / kept.back();
    }
    if (!result || !inside(*result, home)) return std::nullopt;
    return result;
}

std::string shown(const fs::path& path) { return path.native(); }

std::array<std::string, 2> own_origins() { return http::own_origins(port()); }

}  // namespace core
