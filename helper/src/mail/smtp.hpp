#pragma once
// Handing one built message to an SMTP server through libcurl.
#include <cstdint>
#include <string>
#include <vector>

namespace mail {

struct SmtpTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string security;  // "tls" (implicit), "starttls" (required) or "none"
    std::string user;
    std::string password;
};

struct SmtpResult {
    enum class Kind { sent, bad_setup, failed } kind = Kind::sent;
    std::string error;  // the client's words
};

// One SMTP transaction: MAIL FROM sender, RCPT TO each recipient, DATA message. A TLS
// server's certificate must chain to the built-in web roots and name the host.
SmtpResult smtp_send(const SmtpTarget& target, const std::string& sender, const std::vector<std::string>& recipients,
                     const std::string& message);

}  // namespace mail
