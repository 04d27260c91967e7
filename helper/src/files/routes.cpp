/*
 * Answers the list, read and write requests for files under the home folder. Each handler checks
 * pairing first, so an unpaired request gets 401 whatever path it names, then has core::resolve
 * turn the path into a checked place, or answers 403. The work on disk goes through that place,
 * and its outcome becomes a status and a short message. Successful replies carry the path in its
 * tilde form.
 */
#include "files/routes.hpp"

#include "core/paths.hpp"
#include "core/tokens.hpp"
#include "files/limits.hpp"
#include "files/listing.hpp"
#include "files/read.hpp"
#include "files/save.hpp"
#include "files/tilde.hpp"

namespace files {

using http::err;
using http::json;
using http::Reply;

Reply fs_list(const core::AppState& state, const http::Request& req, const PathQ& q) {
    if (!core::authed(state, req)) return err(401, "not paired");
    // A request without a path lists the home folder itself.
    auto folder = core::resolve(state.home, q.path.value_or("~"), true);
    if (!folder) return err(403, "outside home");
    auto entries = list_folder(*folder);
    if (!entries) return err(404, "no such folder");
    // list_folder keeps the order the directory gives, so the sorting is done here.
    sort_entries(*entries);
    json items = json::array();
    for (auto& e : *entries)
        items.push_back({{"dir", e.dir}, {"hidden", e.hidden}, {"mtime", e.mtime}, {"name", e.name}, {"size", e.size}});
    // With home /home/u, the folder /home/u/docs/a is answered as "~/docs/a".
    return http::json_reply({{"items", std::move(items)}, {"path", tilde(state.home, *folder)}});
}

Reply fs_read(const core::AppState& state, const http::Request& req, const PathQ& q) {
    if (!core::authed(state, req)) return err(401, "not paired");
    auto file = core::resolve(state.home, q.path.value_or(""), true);
    if (!file) return err(403, "outside home");
    auto result = read_text(*file);
    switch (result.outcome) {
        case ReadOutcome::no_such_file: return err(404, "no such file");
        case ReadOutcome::is_folder: return err(400, "is a folder");
        case ReadOutcome::too_large: return err(413, "larger than 1 MB");
        case ReadOutcome::cant_read: return err(403, "can't read it");
        case ReadOutcome::not_text: return err(415, "not text");
        case ReadOutcome::text: break;
    }
    return http::json_reply({{"path", tilde(state.home, *file)}, {"text", std::move(result.text)}});
}

Reply fs_write(const core::AppState& state, const http::Request& req, const WriteBody& body) {
    if (!core::authed(state, req)) return err(401, "not paired");
    // Counts bytes, not characters: 1048576 pass and one more is refused, before the path is
    // looked at.
    if (body.text.size() > kTextLimit) return err(413, "larger than 1 MB");
    // False picks the gate's writing mode, which save_text requires of its target.
    auto target = core::resolve(state.home, body.path, false);
    if (!target) return err(403, "outside home");
    switch (save_text(*target, body.text)) {
        case SaveOutcome::is_folder: return err(400, "is a folder");
        case SaveOutcome::cant_write: return err(403, "can't write there");
        case SaveOutcome::saved: break;
    }
    return http::json_reply({{"path", tilde(state.home, *target)}, {"saved", true}});
}

}  // namespace files
