#include "core/paths.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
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

// Opens a canonical folder one name at a time from the root, following no link: a name
// on the way that is a link by now (a swap since the path was resolved) fails the walk.
// The descriptor can only name things (O_PATH), so no read permission is needed.
Fd open_folder(const fs::path& folder) {
    Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (auto name : path_names(folder.native())) {
        if (!at) break;
        at = Fd(::openat(at.get(), std::string(name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
}

// A canonical path as its folder and its last name; the root is itself, named ".".
std::pair<fs::path, std::string> split(const fs::path& path) {
    auto names = path_names(path.native());
    if (names.empty()) return {"/", "."};
    return {path.parent_path(), std::string(names.back())};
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

std::optional<HomePlace> resolve(const fs::path& home, std::string_view input, bool must_exist) {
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

    std::optional<fs::path> checked;
    if (must_exist) {
        checked = canonical(joined);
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
        checked = *folder / kept.back();
    }
    if (!checked || !inside(*checked, home)) return std::nullopt;

    // Check once, then hold what was checked.
    auto [folder_path, name] = split(*checked);
    Fd folder = open_folder(folder_path);
    if (!folder) return std::nullopt;
    HomePlace place(std::move(*checked), std::move(folder), std::move(name));
    if (must_exist) {
        // Every link was resolved, so the last name is no link unless one was swapped in.
        struct stat st;
        if (!place.stat(st, false) || S_ISLNK(st.st_mode)) return std::nullopt;
    }
    return place;
}

Fd HomePlace::open(int flags, mode_t mode) const {
    return Fd(::openat(folder_.get(), name_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool HomePlace::stat(struct stat& st, bool follow_link) const {
    return ::fstatat(folder_.get(), name_.c_str(), &st, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<HomePlace> HomePlace::child(std::string_view name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    Fd here = open(O_PATH | O_DIRECTORY);
    if (!here) return std::nullopt;
    return HomePlace(path_ / name, std::move(here), std::string(name));
}

std::string shown(const fs::path& path) { return path.native(); }

std::array<std::string, 2> own_origins() { return http::own_origins(port()); }

}  // namespace core
