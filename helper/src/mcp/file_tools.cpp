/*
 * Lists, reads and writes files under the home folder for tool calls, and answers each with a JSON
 * object or a short sentence saying what went wrong. A path first goes through `core::resolve`,
 * and the `HomePlace` it yields, not the text the agent sent, is what the listing, reading and
 * saving code gets. Paths in successful answers are in the tilde form, so an agent can pass them
 * back. No state is kept here between calls.
 */
#include "mcp/file_tools.hpp"

#include <dirent.h>

#include <algorithm>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "files/limits.hpp"
#include "files/listing.hpp"
#include "files/read.hpp"
#include "files/save.hpp"
#include "files/tilde.hpp"

namespace mcp {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// What lies one level inside a subfolder, as paths an agent can pass back: the visible
// entries, folders marked with a trailing "/", sorted by lower-cased text. A link that
// leads nowhere is still an entry, just not a folder. The subfolder is opened through the
// listed folder and never through a link, so a link to a folder (perhaps outside home)
// shows nothing inside.
json inside(const core::HomePlace& folder, const std::string& raw_name, const std::string& prefix) {
    // A subfolder that can't be opened gives the same empty array as an empty one, so one bad
    // entry doesn't fail the whole listing.
    json out = json::array();
    auto sub = folder.child(raw_name);
    if (!sub) return out;
    files::Listing listing(*sub);
    if (!listing) return out;
    struct Named {
        std::string key, text;
    };
    std::vector<Named> names;
    while (const dirent* d = listing.next()) {
        if (d->d_name[0] == '.') continue;
        std::string text = prefix + core::lossy_utf8(d->d_name) + (listing.is_folder(*d) ? "/" : "");
        // The key must stay first: braces evaluate left to right, so it is made before `text` is
        // moved away.
        names.push_back({core::lower_case(text), std::move(text)});
    }
    // All names are read and sorted before the cut, so those kept are the first in order, not the
    // first the disk returned. With three names over the limit, the array has kInsideLimit + 1
    // elements, the last being "… and 3 more".
    std::stable_sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
    size_t kept = std::min(names.size(), kInsideLimit);
    for (size_t i = 0; i < kept; ++i) out.push_back(std::move(names[i].text));
    if (names.size() > kept) out.push_back("… and " + std::to_string(names.size() - kept) + " more");
    return out;
}

}  // namespace

Outcome file_list(const fs::path& home, std::string_view path) {
    auto folder = core::resolve(home, path, true);
    if (!folder) return fail("That folder is outside the home folder, or doesn't exist.");
    auto entries = files::first_entries(*folder, kListLimit);
    if (!entries) return fail("Not a folder that can be read.");

    std::string shown = files::tilde(home, folder->path());
    // Home itself gives "~/" and "~/docs" gives "~/docs/", so file a.c in subfolder src is shown
    // as "~/docs/src/a.c".
    std::string prefix = shown == "~" ? "~/" : shown + "/";
    json::array_t items;
    items.reserve(entries->size());
    for (auto& e : *entries) {
        // Members placed one by one: a listing has hundreds of them.
        json::object_t item;
        if (!e.dir) {
            item.emplace("name", std::move(e.name));
            item.emplace("size", e.size);
        } else {
            // The raw name opens the subfolder, while the readable one only builds the shown
            // paths. A hidden folder gets no "inside" key at all, unlike an empty one, which gets
            // an empty array.
            if (!e.hidden) item.emplace("inside", inside(*folder, e.raw, prefix + e.name + "/"));
            item.emplace("name", e.name + "/");
        }
        items.emplace_back(std::move(item));
    }
    json::object_t listing;
    listing.emplace("items", std::move(items));
    listing.emplace("path", std::move(shown));
    return ok(std::move(listing));
}

Outcome file_read(const fs::path& home, std::string_view path) {
    auto file = core::resolve(home, path, true);
    if (!file) return fail("That file is outside the home folder, or doesn't exist.");
    auto result = files::read_text(*file);
    switch (result.outcome) {
        case files::ReadOutcome::no_such_file: return fail("No such file.");
        case files::ReadOutcome::is_folder: return fail("That is a folder; use list_files.");
        case files::ReadOutcome::too_large: return fail("Larger than 1 MB.");
        case files::ReadOutcome::cant_read: return fail("Can't read it.");
        case files::ReadOutcome::not_text: return fail("Not a text file.");
        // Only this case leaves the switch, so `result.text` is used just when the read succeeded.
        case files::ReadOutcome::text: break;
    }
    return ok({{"path", files::tilde(home, file->path())}, {"text", std::move(result.text)}});
}

Outcome file_write(const fs::path& home, std::string_view path, std::string_view text) {
    return file_write(home, core::resolve(home, path, false), text);
}

Outcome file_write(const fs::path& home, const std::optional<core::HomePlace>& target, std::string_view text) {
    // Checked before the target, so an oversized text gets this error even when the place is bad
    // too, and nothing is written.
    if (text.size() > files::kTextLimit) return fail("Larger than 1 MB.");
    if (!target) return fail("That place is outside the home folder, or its folder doesn't exist.");
    switch (files::save_text(*target, text)) {
        case files::SaveOutcome::is_folder: return fail("That is a folder.");
        case files::SaveOutcome::cant_write: return fail("Can't write there.");
        case files::SaveOutcome::saved: break;
    }
    return ok({{"bytes", text.size()}, {"path", files::tilde(home, target->path())}, {"saved", true}});
}

}  // namespace mcp
