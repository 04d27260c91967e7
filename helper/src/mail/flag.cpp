// Setting and clearing \Seen and \Flagged on the server; the offline cache is left alone.
#include "core/tokens.hpp"
#include "mail/account.hpp"
#include "mail/routes.hpp"
#include "mail/session.hpp"

namespace mail {

http::Reply flag(const core::AppState& state, const http::Request& req, const FlagBody& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto account = find_account(state, body.acct);
    if (!account) return http::err(404, "no such account");
    auto opened = imap(*account);
    if (!opened.session) return http::err(502, opened.error);
    auto& session = *opened.session;
    // UIDs count only within the selected folder, so SELECT has to succeed before any UID STORE is
    // sent.
    auto selected = session.command("SELECT " + mail::quoted(body.folder));
    if (!selected.ok) return http::err(502, selected.error);
    // Pairs each optional of the body with its IMAP flag. An absent value leaves that flag alone,
    // true adds it and false removes it: seen true on UID 7 sends "UID STORE 7 +FLAGS (\Seen)".
    std::pair<const std::optional<bool>*, const char*> changes[] = {{&body.seen, "\\Seen"}, {&body.flagged, "\\Flagged"}};
    for (auto& [value, name] : changes) {
        if (!*value) continue;
        auto stored = session.command("UID STORE " + std::to_string(body.uid) + (**value ? " +" : " -") + "FLAGS (" + name + ")");
        if (!stored.ok) return http::err(502, stored.error);
    }
    session.logout();
    return http::json_reply({{"ok", true}});
}

}  // namespace mail
