// Sending: check, build, hand to the SMTP server, then file the same bytes in Sent.
#include "core/output.hpp"
#include "core/tokens.hpp"
#include "mail/account.hpp"
#include "mail/compose.hpp"
#include "mail/folders.hpp"
#include "mail/routes.hpp"
#include "mail/session.hpp"
#include "mail/smtp.hpp"

namespace mail {

namespace {

// The Sent copy gets this long for its commands after sign-in, so a stalled server
// never holds the reply of a message that has already gone out.
constexpr auto kCopyLimit = std::chrono::seconds(30);

// Drops the three characters that carry meaning in the "name <email>" text that send puts
// together, so the name can't open or close the brackets or start a quoted part. Doe "JD" <x>
// becomes Doe JD x.
std::string stripped_name(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '<' && c != '>' && c != '"') out.push_back(c);
    return out;
}

// The Sent folder: the last one marked \Sent, else the first one named like it.
std::optional<std::string> sent_folder(const Outcome& listed) {
    std::optional<std::string> choice;
    bool by_attribute = false;
    for (auto& r : listed.untagged) {
        // Replies shorter than five bytes or not starting with LIST are passed over. The word
        // matches in all capitals or all small letters, not in a mix.
        if (r.rest.size() < 5 || (r.rest.compare(0, 5, "LIST ") != 0 && r.rest.compare(0, 5, "list ") != 0)) continue;
        auto folder = listed_folder(r);
        // A LIST reply that can't be read ends the search, and the choice made so far stands.
        if (!folder) break;
        // The attribute beats the name in either order: after "Sent", a later "Archive" marked
        // \Sent takes over, and a "Sent Items" after that changes nothing.
        if (folder->has("\\Sent")) {
            choice = folder->name;
            by_attribute = true;
        } else if (!choice && !by_attribute &&
                   (folder->name == "Sent" || folder->name == "Sent Items" || folder->name == "Sent Messages")) {
            choice = folder->name;
        }
    }
    return choice;
}

// Returns whether the copy was saved. By now the message has been delivered, so a failure here is
// reported as false and not as an error.
bool file_in_sent(const Account& account, const std::string& message) {
    if (account.provider == "gmail") return false;  // Gmail files what it sends by itself
    auto opened = imap(account);
    if (!opened.session) return false;
    auto& session = *opened.session;
    // Replaces the sign-in deadline, most of which may be used up, with a new one counted from
    // now.
    session.set_deadline(Clock::now() + kCopyLimit);
    auto listed = session.command("LIST \"\" *");
    auto folder = listed.ok ? sent_folder(listed) : std::nullopt;
    // A refused LIST and a list without a match both lead here. If the server then refuses CREATE,
    // no copy is made.
    if (!folder) {
        if (!session.command("CREATE \"Sent\"").ok) {
            session.logout();
            return false;
        }
        folder = "Sent";
    }
    // The literal sends the message by its length, so its quotes and line breaks need no escaping.
    // The \Seen flag keeps the copy from showing up as unread.
    bool saved = session.command_with_literal("APPEND " + mail::quoted(*folder) + " (\\Seen)", message).ok;
    session.logout();
    return saved;
}

}  // namespace

// All the refusals with 400, 401 or 404 up to the SMTP step come before anything is sent, so the
// user can correct the input and try again without sending a message twice.
http::Reply send(const core::AppState& state, const http::Request& req, const SendBody& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto account = find_account(state, body.acct);
    if (!account) return http::err(404, "no such account");

    Draft draft;
    auto from = read_mailbox(stripped_name(account->name) + " <" + account->email + ">");
    if (!from) return http::err(400, "the account's address doesn't look right");
    draft.from = *from;
    draft.subject = body.subject;
    auto to = recipients(body.to);
    if (!to) return http::err(400, "check the To addresses");
    // A blank To field reads as an empty list and not as nullopt, so it needs its own check. A
    // blank Cc passes, since no copy is required.
    if (to->empty()) return http::err(400, "who is it to?");
    draft.to = *to;
    if (body.cc) {
        auto cc = recipients(*body.cc);
        if (!cc) return http::err(400, "check the Cc addresses");
        draft.cc = *cc;
    }
    // An id with a line break would start a new header line, so it is left out and the message
    // goes as a plain new one.
    if (body.in_reply_to && !body.in_reply_to->empty() &&
        body.in_reply_to->find_first_of("\r\n") == std::string::npos) {
        auto& id = *body.in_reply_to;
        draft.in_reply_to = id.front() == '<' ? id : "<" + id + ">";
    }
    draft.text = body.text;
    std::string message = build_message(draft);
    if (message.empty()) return http::err(400, "the message could not be built");

    const std::string& security = account->smtp_security;
    // "none" sends the password and the message unencrypted, so it is accepted for this machine
    // alone.
    bool allowed = security == "tls" || security == "starttls" || (security == "none" && local_host(account->smtp_host));
    if (!allowed) return http::err(400, "SMTP needs TLS (465) or STARTTLS (587)");

    auto sent = smtp_send({account->smtp_host, account->smtp_port, security, account->user, account->password},
                          draft.from.email, envelope(draft), message);
    // Trouble with the settings is the request's fault (400); trouble during the exchange with the
    // mail server is a gateway error (502).
    if (sent.kind == SmtpResult::Kind::bad_setup) return http::err(400, sent.error);
    if (sent.kind == SmtpResult::Kind::failed) return http::err(502, "not sent: " + sent.error);

    // The message is out, so from here the reply is a success whatever happens to the copy. An
    // error would invite a second sending.
    bool saved = file_in_sent(*account, message);
    core::say("Sent a message from a mail account.");
    return http::json_reply({{"savedToSent", saved}, {"sent", true}});
}

}  // namespace mail
