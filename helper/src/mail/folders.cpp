/*
 * Lists an account's folders with their roles and falls back to offline data when the server
 * cannot be used. folders() checks pairing and account, opens a session and runs list_folders(),
 * which turns LIST answers into records through listed_folder(); folder_role() then labels the
 * ones that can be opened. A good reply is cached under "folders", the same key that failures pass
 * to offline_reply().
 */
#include "mail/folders.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.hpp"
#include "core/tokens.hpp"
#include "mail/account.hpp"
#include "mail/cache.hpp"
#include "mail/offline.hpp"
#include "mail/routes.hpp"
#include "mail/session.hpp"

namespace mail {

namespace {

// Read from the top by folder_role(), so when one folder has several of these attributes the
// table's order decides, not the server's: \Archive with \All gives "archive".
constexpr std::array<std::pair<const char*, const char*>, 7> kByAttribute{{
    {"\\Sent", "sent"},
    {"\\Drafts", "drafts"},
    {"\\Trash", "trash"},
    {"\\Junk", "junk"},
    {"\\Archive", "archive"},
    {"\\All", "all"},
    {"\\Flagged", "flagged"},
}};

struct Named {
    const char* role;
    std::vector<const char*> names;
};

// Names must be written in lower case, since folder_role() compares them with a lowered name.
// "all" and "flagged" have no names here and come from attributes alone.
const std::vector<Named>& by_name() {
    static const std::vector<Named> table{
        {"sent", {"sent", "sent messages", "sent items", "sent mail", "enviados"}},
        {"drafts", {"drafts", "borradores"}},
        {"trash", {"trash", "deleted messages", "deleted items", "papelera"}},
        {"junk", {"junk", "spam", "bulk mail"}},
        {"archive", {"archive", "archivo"}},
    };
    return table;
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction after it would wrap on a shorter string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool ListedFolder::has(std::string_view attribute) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const std::string& a) { return core::ascii_iequals(a, attribute); });
}

std::optional<ListedFolder> listed_folder(const Response& r) {
    if (r.tag != "*") return std::nullopt;
    auto tokens = tokenize(r.rest);
    // LIST, the attributes, the delimiter and the name make four tokens; the delimiter may be NIL
    // and is not checked.
    if (!tokens || tokens->size() != 4 || !(*tokens)[0].is_atom("LIST")) return std::nullopt;
    auto& attrs = (*tokens)[1];
    auto& name = (*tokens)[3];
    if (attrs.kind != Token::Kind::list) return std::nullopt;
    if (name.kind != Token::Kind::atom && name.kind != Token::Kind::string) return std::nullopt;
    ListedFolder f;
    f.name = name.text;
    for (auto& a : attrs.items) {
        if (a.kind != Token::Kind::atom) return std::nullopt;
        f.attributes.push_back(a.text);
    }
    return f;
}

std::string folder_role(const ListedFolder& folder) {
    std::string role;
    for (auto& [attribute, r] : kByAttribute) {
        if (folder.has(attribute)) {
            role = r;
            break;
        }
    }
    if (role.empty()) {
        std::string lowered = core::lower_case(core::lossy_utf8(folder.name));
        for (auto& named : by_name()) {
            for (const char* n : named.names) {
                // "INBOX/Sent" is lowered to "inbox/sent" and ends in "/sent", so it is "sent";
                // "Unsent" lacks the slash and does not match.
                if (lowered == n || ends_with(lowered, std::string("/") + n)) {
                    role = named.role;
                    break;
                }
            }
            if (!role.empty()) break;
        }
    }
    // Comes last so that the inbox keeps its role whatever attribute it carries.
    if (core::ascii_iequals(folder.name, "INBOX")) role = "inbox";
    return role;
}

Listing list_folders(Imap& session) {
    Listing out;
    auto listed = session.command("LIST \"\" *");
    if (!listed.ok) return {{}, listed.error, false};
    for (auto& r : listed.untagged)
        if (auto f = listed_folder(r)) out.folders.push_back(std::move(*f));
    return out;
}

http::Reply folders(const core::AppState& state, const http::Request& req, const AcctQ& q) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto account = find_account(state, q.acct);
    if (!account) return http::err(404, "no such account");

    auto opened = imap(*account);
    if (!opened.session) return offline_reply(state, account->id, "folders", opened.error);
    auto listing = list_folders(*opened.session);
    if (!listing.ok) return offline_reply(state, account->id, "folders", listing.error);
    opened.session->logout();

    http::json list = http::json::array();
    for (auto& f : listing.folders) {
        // \Noselect marks a name that cannot be opened, such as a mere parent of other folders.
        if (f.has("\\Noselect")) continue;
        list.push_back({{"name", f.name}, {"role", folder_role(f)}});
    }
    http::json reply{{"folders", std::move(list)}};
    cache_put(state.tokens_file, account->id, "folders", reply);
    return http::json_reply(reply);
}

}  // namespace mail
