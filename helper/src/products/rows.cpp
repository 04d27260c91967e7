// Which products this machine has, decided afresh at every request.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "core/paths.hpp"
#include "core/small_file.hpp"
#include "products/products.hpp"
#include "products/settings.hpp"

namespace products {

using nlohmann::json;

namespace {

json row(const std::string& id, const std::string& title, const std::string& role, const std::string& state) {
    return {{"id", id}, {"role", role}, {"state", state}, {"title", title}};
}

// The "get" address is the downloads page with the id as fragment, so "vexhold" ends in
// "#vexhold".
json missing(const std::string& id, const std::string& title, const std::string& role) {
    auto r = row(id, title, role, "missing");
    r["get"] = download_url(id);
    return r;
}

// Presence is decided by find alone; the program is never run to ask, so "version" is there but
// null.
json app_row(const std::string& id, const std::string& title, const std::string& role, const std::string& program) {
    if (!find(id, program)) return missing(id, title, role);
    auto r = row(id, title, role, "installed");
    r["version"] = nullptr;
    return r;
}

// Only A to Z are folded, by adding 32: 'M' (77) becomes 'm' (109), and other bytes must match
// exactly. Sizes are compared first because std::equal reads as many characters from b as a has.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// The owner's tools list names MARLOCK as its group and holds at least one entry (the
// entries themselves are not looked at here).
bool marlock_listed() {
    auto text = core::read_small_file(tools::file(), tools::kFileLimit);
    if (!text) return false;
    // With exceptions off, bad JSON yields a discarded value, which is no object, so a broken list
    // simply means no MARLOCK row.
    auto v = json::parse(*text, nullptr, false);
    if (!v.is_object()) return false;
    auto group = v.find("group");
    auto list = v.find("tools");
    return group != v.end() && group->is_string() && equals_ignoring_ascii_case(group->get<std::string>(), "marlock") &&
           list != v.end() && list->is_array() && !list->empty();
}

}  // namespace

// The first match wins, so a copy in /usr/bin hides one in the home folder. With a products folder
// set, that folder alone is searched and id plays no part.
std::optional<std::filesystem::path> find(const std::string& id, const std::string& program) {
    std::vector<std::filesystem::path> folders;
    if (auto only = products_folder()) {
        folders.push_back(*only);
    } else {
        folders = {"/usr/bin", "/usr/local/bin"};
        if (const char* home = std::getenv("HOME")) folders.push_back(std::filesystem::path(home) / ".local/bin");
        folders.push_back(core::config_dir() / "products" / id);
    }
    for (auto& folder : folders) {
        struct stat st;
        auto path = folder / program;
        // stat follows symbolic links, so a link to a regular file counts, while a folder of the
        // same name is passed over.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return std::nullopt;
}

// Gives four rows, five when MARLOCK is listed, and an empty array inside Isolated, where no
// search or probe is made.
json all() {
    json rows = json::array();
    if (inside_isolated()) return rows;
    rows.push_back(app_row("vexhold", "Vexhold", "protection", "Vexhold"));
    rows.push_back(app_row("dunmarrow", "Dunmarrow", "games", "dunmarrow"));
    if (marlock_listed()) rows.push_back(row("marlock", "MARLOCK", "server", "tools"));
    rows.push_back(plumfold_answers() ? row("plumfold", "Plumfold", "media", "running")
                                      : missing("plumfold", "Plumfold", "media"));
    // This row needs no check of the machine: its state is "web" and "get" carries the address of
    // the service itself.
    auto music = row("cor-music", "Cor Music", "music", "web");
    music["get"] = music_url();
    rows.push_back(std::move(music));
    return rows;
}

}  // namespace products
