#pragma once
// The byte stream under a mail session: a TCP connection, plain or wrapped in TLS, with
// a deadline on every wait so that a silent server never holds a worker for ever.
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mail {

using Clock = std::chrono::steady_clock;

// What a wait on the stream ran into.
enum class IoStatus { ok, closed, failed, timed_out };

struct IoResult {
    IoStatus status = IoStatus::ok;
    size_t bytes = 0;
    std::string error;  // for failed: the system's or the TLS library's words
};

class Io {
public:
    virtual ~Io() = default;
    // Reads what is there (at least one byte) or waits for it until the deadline.
    virtual IoResult read(char* buffer, size_t size, Clock::time_point deadline) = 0;
    // Writes every byte or fails.
    virtual IoResult write(std::string_view bytes, Clock::time_point deadline) = 0;
    // Ends the connection; a TLS stream says goodbye first when it can without waiting.
    virtual void shutdown() = 0;
};

struct Connected {
    std::unique_ptr<Io> io;
    std::string error;    // set when io is empty
    bool timed_out = false;
};

// Resolves host and connects to the first address that accepts, before the deadline.
// On failure, error holds the last connection error's words ("could not resolve to any
// address" for a name without addresses).
Connected connect_tcp(const std::string& host, std::uint16_t port, Clock::time_point deadline);

// How a TLS connection is checked: the roots it trusts, fixed for the whole handshake.
struct TlsConfig {
    std::shared_ptr<SSL_CTX> ctx;
};

// Wraps a connected plain stream in TLS and shakes hands with server name host: a DNS
// name is sent as SNI and checked against the certificate, an address literal is only
// checked. On failure error holds "bad server name" or the TLS library's words
// ("tls handshake eof" when the server hung up).
Connected start_tls(std::unique_ptr<Io> plain, const std::string& host, const TlsConfig& config,
                    Clock::time_point deadline);

// Whether the text is an IPv4 or IPv6 address literal.
bool ip_literal(const std::string& host);
// Whether the text can be a DNS name: labels of letters, digits and hyphens.
bool dns_name(const std::string& host);

}  // namespace mail
