// The account routes: list, add (after a test sign-in) and remove.
#include <mutex>

#include "core/output.hpp"
#include "core/secrets.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"
#include "mail/account.hpp"
#include "mail/passwords.hpp"
#include "mail/routes.hpp"
#include "mail/session.hpp"

namespace mail {

using http::err;
using http::json;
using http::Reply;

namespace {

// Adds and removes take turns, so that neither loses the other's change.
std::mutex g_accounts_change;

// One to 253 characters from letters, digits, dots, hyphens and colons, so a blank, a slash or a
// control character refuses the name. The colon lets a bare IPv6 address through.
bool host_ok(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == ':';
        if (!ok) return false;
    }
    return true;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Guards the folder name that account_remove deletes by: hex digits can't spell "..", nor a path
// separator. Empty text fails too, because joined to the path it would name the folder that holds
// every account's cache.
bool all_hex(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

Account new_account(const NewAccount& b) {
    Account a;
    // Six random bytes give the 12 hex characters of an id, which all_hex accepts when the account
    // is removed.
    a.id = core::hex(core::random_bytes(6));
    a.name = core::first_chars(core::trim_unicode(b.name), 60);
    a.email = std::string(core::trim_unicode(b.email));
    a.imap_host = lower_ascii(core::trim_unicode(b.imap_host));
    a.imap_port = b.imap_port;
    a.imap_security = b.imap_security;
    a.smtp_host = lower_ascii(core::trim_unicode(b.smtp_host));
    a.smtp_port = b.smtp_port;
    a.smtp_security = b.smtp_security;
    // A missing or blank user name falls back to the address. Trimming serves only the test for
    // blank, so a given name keeps the form it was sent in.
    a.user = b.user && !core::trim_unicode(*b.user).empty() ? *b.user : a.email;
    a.password = b.password;
    a.provider = b.provider.value_or("other");
    return a;
}

}  // namespace

Reply accounts(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return err(401, "not paired");
    json list = json::array();
    // Reads the file directly rather than through load, because public_form leaves the password
    // out and the secret store has nothing to add.
    for (auto& a : read_accounts(mail_dir(state) / "accounts.json").accounts) list.push_back(public_form(a));
    return http::json_reply({{"accounts", std::move(list)}});
}

Reply account_add(const core::AppState& state, const http::Request& req, const NewAccount& body) {
    if (!core::authed(state, req)) return err(401, "not paired");
    if (!host_ok(body.imap_host) || !host_ok(body.smtp_host)) return err(400, "check the server names");
    if (body.email.find('@') == std::string::npos || body.password.empty())
        return err(400, "an address and a password are needed");
    Account account = new_account(body);

    // The test sign-in comes before the lock, so a slow server holds up no other add or remove.
    // Nothing is stored yet, so a failure here needs no undoing.
    auto opened = imap(account);
    if (!opened.session) return err(400, opened.error);
    opened.session->logout();

    std::lock_guard<std::mutex> turn(g_accounts_change);
    auto file = read_accounts(mail_dir(state) / "accounts.json");
    // A broken list stops the add, as saving would replace the whole file with little more than
    // the new account. A missing file passes, which is how the first account gets in.
    if (file.kind == AccountFile::Kind::broken) return err(500, "can't read the account list, so it was left as it is");
    // The password goes to the store before the account is listed, so a refusal leaves the list
    // untouched. If the save then fails, forget_password takes the stored one back.
    if (auto why = keep_password(account.id, account.password)) return err(500, "can't keep the password: " + *why);
    Account listed = account;
    listed.password.clear();
    file.accounts.push_back(listed);
    if (auto why = save(state, file.accounts)) {
        core::warn("Can't save the mail accounts: " + *why);
        forget_password(account.id);
        return err(500, "can't save the account");
    }
    core::say("Added a mail account (" + account.imap_host + ").");
    return http::json_reply({{"account", public_form(account)}});
}

Reply account_remove(const core::AppState& state, const http::Request& req, const Id& body) {
    if (!core::authed(state, req)) return err(401, "not paired");
    {
        std::lock_guard<std::mutex> turn(g_accounts_change);
        auto file = read_accounts(mail_dir(state) / "accounts.json");
        if (file.kind == AccountFile::Kind::broken)
            return err(500, "can't read the account list, so it was left as it is");
        // An id that matches no account erases nothing and still ends in "removed", so a repeated
        // request does no harm.
        std::erase_if(file.accounts, [&](const Account& a) { return a.id == body.id; });
        if (auto why = save(state, file.accounts)) {
            core::warn("Can't save the mail accounts: " + *why);
            return err(500, "can't save the account list");
        }
        // Forgotten only after the shorter list is saved: had the save failed, the account would
        // still be listed and still need its password.
        forget_password(body.id);
    }
    // The id comes from the request and becomes part of a path that is deleted with everything
    // under it, hence the test. An error in ec is dropped, since the account itself is already
    // gone.
    if (all_hex(body.id)) {
        std::error_code ec;
        std::filesystem::remove_all(mail_dir(state) / "cache" / body.id, ec);
    }
    return http::json_reply({{"removed", true}});
}

}  // namespace mail
