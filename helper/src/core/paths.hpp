#pragma once
// Where the helper keeps its files, which folder is home, and the gate every file path
// from the page or an outside agent passes.
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.hpp"

namespace core {

namespace fs = std::filesystem;

// "quor-helper" inside XDG_CONFIG_HOME when that is an absolute path, else inside
// $HOME/.config. Not created here; relative when neither variable gives a folder.
fs::path config_dir();

// The canonical form of $HOME. Fails with "no home folder" when HOME is unset, or
// "home folder: <reason>" when it cannot be resolved.
struct HomeResult {
    std::optional<fs::path> home;
    std::string error;
};
HomeResult home_dir();

// A place in home that has passed the gate, held open so that whatever is done there
// happens where the gate looked. Checking a path by its name and then opening that name
// again would let another process swap a folder on the way for a link out of home in
// between; a place is instead the descriptor of the folder that holds it, opened one name
// at a time from the root without following any link, plus its own name in that folder.
//
// Act on a place only through `open`, `stat` and `child`, or openat-family calls on
// `folder()` and `name()` with O_NOFOLLOW on the name: a swap after the check then makes
// the step fail, never reach outside home. `path()` is for replies (the home form) and for
// locks; never open it by name.
class HomePlace {
public:
    // The checked path: canonical, inside home. Its last name is `name()`.
    const fs::path& path() const { return path_; }
    // The folder that holds the place (for home itself, the folder above home).
    int folder() const { return folder_.get(); }
    // The place's name in `folder()`: never empty, never holding a "/".
    const std::string& name() const { return name_; }

    // openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC, mode): a link in the place's
    // own name is never followed. An empty Fd with errno set on failure.
    Fd open(int flags, mode_t mode = 0) const;
    // The place's metadata; a link in its own name is followed only when asked.
    bool stat(struct stat& st, bool follow_link) const;
    // The entry `name` inside this place, which must be a folder reached without following
    // a link: how a listing looks one level down. Nothing for "", ".", ".." or a name with
    // a "/", or when this place is not such a folder.
    std::optional<HomePlace> child(std::string_view name) const;

private:
    HomePlace(fs::path path, Fd folder, std::string name)
        : path_(std::move(path)), folder_(std::move(folder)), name_(std::move(name)) {}
    friend std::optional<HomePlace> resolve(const fs::path&, std::string_view, bool);

    fs::path path_;
    Fd folder_;
    std::string name_;
};

// The home-path gate: the place inside home that `input` names, or nothing, and every
// refusal looks the same (outside home, a ".." name, a missing file, a swap caught).
//
// `input` is the path as the client sent it: white space around it is dropped, a leading
// "~" and the slashes after it mean home, a relative path lies under home. must_exist
// (reading and listing) resolves every link of the whole path, so the place is where the
// target really is; otherwise (writing) only the folder is resolved and the last name is
// kept as given, so a link in that place is replaced by a save, never followed.
// `home` is the canonical home folder (AppState::home).
std::optional<HomePlace> resolve(const fs::path& home, std::string_view input, bool must_exist);

// The names of a path, split at "/", empty names left out.
std::vector<std::string_view> path_names(std::string_view path);

// Whether path is home itself or lies below it, compared name by name.
bool inside(const fs::path& path, const fs::path& home);

// A path as display text in replies and messages.
std::string shown(const fs::path& path);

// The two origins of the helper's own page.
std::array<std::string, 2> own_origins();

}  // namespace core
