#pragma once
// Where the helper keeps its files, which folder is home, and the gate every file path
// from the page or an outside agent passes.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

namespace fs = std::filesystem;

// "quor-helper" inside XDG_CONFIG_HOME when that is an absolute path, else inside
// $HOME/.config. Not created here.
fs::path config_dir();

// The canonical form of $HOME. Fails with "no home folder" when HOME is unset, or
// "home folder: <reason>" when it cannot be resolved.
struct HomeResult {
    std::optional<fs::path> home;
    std::string error;
};
HomeResult home_dir();

// The home-path gate: a path inside home, or nothing. must_exist resolves the whole
// path (reading); otherwise only its folder is resolved and the last name is kept as
// given (writing), so a link in that place is never followed by the gate.
std::optional<fs::path> resolve(const fs::path& home, std::string_view input, bool must_exist);

// The names of a path, split at "/", empty names left out.
std::vector<std::string_view> path_names(std::string_view path);

// Whether path is home itself or lies below it, compared name by name.
bool inside(const fs::path& path, const fs::path& home);

// A path as display text in replies and messages.
std::string shown(const fs::path& path);

// The two origins of the helper's own page.
std::array<std::string, 2> own_origins();

}  // namespace core
