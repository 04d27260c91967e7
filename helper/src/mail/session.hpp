#pragma once
// Opening a signed-in IMAP session for an account: the connection rule, TCP, TLS, the
// greeting and LOGIN, all within 25 seconds. Nothing is pooled or kept between requests.
#include <memory>
#include <string>

#include "mail/account.hpp"
#include "mail/imap.hpp"
#include "mail/net.hpp"

namespace mail {

// Whether the host is this machine, compared byte for byte: "127.0.0.1", "localhost" or "::1".
bool local_host(const std::string& host);

struct Opened {
    std::unique_ptr<Imap> session;  // signed in; empty on failure
    std::string error;              // the words for the user
};

// Signs in to the account's IMAP server.
Opened imap(const Account& account);
// The same with a given TLS configuration (the unit tests trust their own authority).
Opened imap_with(const Account& account, const TlsConfig& tls);

}  // namespace mail
