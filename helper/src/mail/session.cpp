/*
 * Turns an account into a signed-in IMAP session by passing one stream through fixed stages:
 * connection rule, TCP, TLS when asked for, greeting, login. Each stage needs the one before it,
 * and the first that fails ends the attempt with words for the user and no session. Ownership of
 * the stream moves along and ends in the session, so an early return closes what was opened.
 */
#include "mail/session.hpp"

#include "mail/tls.hpp"

namespace mail {

namespace {

constexpr auto kSignInLimit = std::chrono::seconds(25);
constexpr const char* kTooSlow = "the mail server didn't answer in time";

Opened failure(std::string words) { return {nullptr, std::move(words)}; }

}  // namespace

bool local_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

Opened imap(const Account& account) { return imap_with(account, tls()); }

Opened imap_with(const Account& account, const TlsConfig& tls) {
    bool secure = account.imap_security == "tls";
    // Both rules are checked before any connection is made, so a forbidden setting never gets as
    // far as the network.
    if (!secure && account.imap_security != "none") return failure("IMAP needs TLS (port 993)");
    if (!secure && !local_host(account.imap_host)) return failure("a plain connection is only allowed to this machine");

    // A point in time, not a length, so the stages share it: ten seconds spent connecting leave
    // fifteen for TLS, greeting and login.
    auto deadline = Clock::now() + kSignInLimit;
    auto tcp = connect_tcp(account.imap_host, account.imap_port, deadline);
    if (tcp.timed_out) return failure(kTooSlow);
    if (!tcp.io) return failure("can't reach " + account.imap_host + ": " + tcp.error);

    std::unique_ptr<Io> stream = std::move(tcp.io);
    if (secure) {
        auto secured = start_tls(std::move(stream), account.imap_host, tls, deadline);
        if (secured.timed_out) return failure(kTooSlow);
        if (!secured.io) {
            if (secured.error == "bad server name") return failure(secured.error);
            return failure("secure connection failed: " + secured.error);
        }
        stream = std::move(secured.io);
    }

    auto session = std::make_unique<Imap>(std::move(stream));
    session->set_deadline(deadline);
    auto hello = session->greeting();
    if (hello.timed_out) return failure(kTooSlow);
    if (!hello.ok) {
        if (hello.error == "connection lost") return failure("the server closed the connection");
        // Takes the four-character mark off a transport error: "io: broken pipe" becomes "broken
        // pipe".
        return failure(hello.error.rfind("io: ", 0) == 0 ? hello.error.substr(4) : hello.error);
    }
    auto login = session->login(account.user, account.password);
    if (login.timed_out) return failure(kTooSlow);
    if (!login.ok) return failure("sign-in refused: " + login.error);
    session->set_idle_limit(std::chrono::seconds(60));
    return {std::move(session), {}};
}

}  // namespace mail
