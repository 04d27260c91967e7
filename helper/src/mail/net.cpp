/*
 * Opens non-blocking sockets and gives plain TCP and TLS the same blocking-style calls, each
 * bounded by a deadline. Each operation is tried first, and only when the socket or the TLS
 * library asks to wait does it poll and try again. connect_tcp yields a plain stream, which
 * start_tls can take over by moving its descriptor into a TLS stream. Exactly one stream object
 * owns a descriptor at a time and closes it when destroyed.
 */
#include "mail/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mail {

namespace {

// Milliseconds left before the deadline, for poll; 0 once it has passed.
int left_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // The cast drops part milliseconds, so one is added to keep poll from waking just early: 1.5
    // ms left gives 1, then 2. The one-hour cap keeps the value within an int, and wait_for polls
    // again when the deadline lies further off.
    return left > 3600000 ? 3600000 : static_cast<int>(left) + 1;
}

// Waits until the descriptor is ready for events; false when the deadline passed first.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int ms = left_ms(deadline);
        if (ms == 0) return false;
        int n = ::poll(&p, 1, ms);
        if (n > 0) return true;
        if (n == 0) {
            // A poll that ran out need not mean the deadline has passed, because left_ms caps the
            // wait at an hour.
            if (Clock::now() >= deadline) return false;
            continue;
        }
        if (errno != EINTR) return true;  // let the next call report the error
    }
}

IoResult failed(std::string why) { return {IoStatus::failed, 0, std::move(why)}; }
IoResult timed_out() { return {IoStatus::timed_out, 0, {}}; }

class PlainIo final : public Io {
public:
    explicit PlainIo(int fd) : fd_(fd) {}
    ~PlainIo() override { ::close(fd_); }

    // Receives before it looks at the deadline, so bytes already waiting are returned even when
    // the time is up. The size must be above zero, since recv answers 0 for an empty buffer and
    // that reads as closed.
    IoResult read(char* buffer, size_t size, Clock::time_point deadline) override {
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n > 0) return {IoStatus::ok, static_cast<size_t>(n), {}};
            if (n == 0) return {IoStatus::closed, 0, {}};
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return failed(std::strerror(errno));
            if (!wait_for(fd_, POLLIN, deadline)) return timed_out();
        }
    }

    IoResult write(std::string_view bytes, Clock::time_point deadline) override {
        size_t done = 0;
        while (done < bytes.size()) {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which by default ends the process. send may take only part of the bytes, so
            // done marks where the next round goes on.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(std::strerror(errno));
            // A timeout reports 0 bytes even if some were sent, so the caller cannot resume the
            // write from the result.
            if (!wait_for(fd_, POLLOUT, deadline)) return timed_out();
        }
        return {IoStatus::ok, done, {}};
    }

    void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

    int fd() const { return fd_; }
    // Hands the descriptor over (to a TLS stream).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The words for the last TLS failure on this thread.
std::string tls_words(SSL* ssl, int code) {
    unsigned long e = ERR_peek_last_error();
    if (e != 0 && ERR_GET_REASON(e) == SSL_R_CERTIFICATE_VERIFY_FAILED && ssl) {
        // The queued reason says only that verification failed; the verify result tells why, such
        // as an expired certificate.
        long v = SSL_get_verify_result(ssl);
        ERR_clear_error();
        return std::string("certificate verify failed: ") + X509_verify_cert_error_string(v);
    }
    if (e != 0) {
        const char* reason = ERR_reason_error_string(e);
        ERR_clear_error();
        return reason ? reason : "tls error " + std::to_string(e);
    }
    if (code == SSL_ERROR_SYSCALL && errno != 0) return std::strerror(errno);
    return "tls error";
}

class TlsIo final : public Io {
public:
    TlsIo(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~TlsIo() override {
        // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it and it
        // is closed separately.
        SSL_free(ssl_);
        ::close(fd_);
    }

    // Runs one TLS step, waiting as the library asks, until it succeeds, ends or fails.
    template <class Step>
    IoResult drive(Step step, Clock::time_point deadline) {
        for (;;) {
            // SSL_get_error also looks at this thread's error queue, so an error left from an
            // earlier call could make this step look failed. Clearing errno likewise lets a
            // hang-up be told from a system error below.
            ERR_clear_error();
            errno = 0;
            size_t n = 0;
            int rc = step(n);
            if (rc > 0) return {IoStatus::ok, n, {}};
            int code = SSL_get_error(ssl_, rc);
            // The wait follows what TLS needs, not what the caller asked for: a write may have to
            // read first, and a read may have to write.
            if (code == SSL_ERROR_WANT_READ) {
                if (!wait_for(fd_, POLLIN, deadline)) return timed_out();
                continue;
            }
            if (code == SSL_ERROR_WANT_WRITE) {
                if (!wait_for(fd_, POLLOUT, deadline)) return timed_out();
                continue;
            }
            if (code == SSL_ERROR_ZERO_RETURN) return {IoStatus::closed, 0, {}};
            // A peer that drops the connection without a TLS close shows up either as a system
            // error with no cause or as an unexpected end of file, depending on the OpenSSL
            // version. Both become closed.
            if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0) return {IoStatus::closed, 0, {}};
            if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                return {IoStatus::closed, 0, {}};
            }
            return failed(tls_words(ssl_, code));
        }
    }

    IoResult handshake(Clock::time_point deadline) {
        return drive([&](size_t&) { return SSL_connect(ssl_); }, deadline);
    }

    IoResult read(char* buffer, size_t size, Clock::time_point deadline) override {
        return drive([&](size_t& n) { return SSL_read_ex(ssl_, buffer, size, &n); }, deadline);
    }

    IoResult write(std::string_view bytes, Clock::time_point deadline) override {
        size_t done = 0;
        while (done < bytes.size()) {
            // After a wait OpenSSL expects the same write again; done moves only once drive
            // returns, so each retry passes the same pointer and length.
            auto r = drive([&](size_t& n) { return SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &n); },
                           deadline);
            if (r.status != IoStatus::ok) return r;
            done += r.bytes;
        }
        return {IoStatus::ok, done, {}};
    }

    void shutdown() override {
        SSL_shutdown(ssl_);  // one non-waiting attempt: the socket is non-blocking
        ::shutdown(fd_, SHUT_RDWR);
    }

    SSL* ssl() const { return ssl_; }

private:
    int fd_;
    SSL* ssl_;
};

}  // namespace

bool ip_literal(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Counts the characters of the current label and starts again at each dot, with at most 63 per
// label and 253 in all. In "a..b" the second dot finds a count of 0, so the name is refused.
// Underscores pass too.
bool dns_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok || ++label > 63) return false;
    }
    return true;
}

Connected connect_tcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc == EAI_ADDRFAMILY || rc == EAI_NODATA) return {nullptr, "could not resolve to any address", false};
    if (rc != 0) return {nullptr, rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc), false};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);

    std::string last = "could not resolve to any address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = std::strerror(errno);
            continue;
        }
        // The stream owns the descriptor from here, so each continue below closes it before the
        // next address is tried.
        auto conn = std::make_unique<PlainIo>(fd);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last = std::strerror(errno);
                continue;
            }
            // The deadline is shared by all addresses, so running out on one ends the whole
            // attempt.
            if (!wait_for(fd, POLLOUT, deadline)) return {nullptr, {}, true};
            int so = 0;
            socklen_t len = sizeof so;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
            // A socket turns writable when connecting ends either way; only SO_ERROR tells success
            // from refusal.
            if (so != 0) {
                last = std::strerror(so);
                continue;
            }
        }
        // Sends small writes at once instead of holding them back until earlier data is
        // acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return {std::move(conn), {}, false};
    }
    return {nullptr, last, false};
}

Connected start_tls(std::unique_ptr<Io> plain, const std::string& host, const TlsConfig& config,
                    Clock::time_point deadline) {
    // Takes ownership of the plain stream, so any early return here closes the connection.
    auto* tcp = dynamic_cast<PlainIo*>(plain.get());
    if (!tcp || !config.ctx) return {nullptr, "tls error", false};
    bool literal = ip_literal(host);
    if (!literal && !dns_name(host)) return {nullptr, "bad server name", false};

    SSL* ssl = SSL_new(config.ctx.get());
    if (!ssl) return {nullptr, tls_words(nullptr, 0), false};
    // The plain stream is left with -1, so its destructor no longer closes the socket the TLS
    // stream now uses.
    int fd = tcp->release();
    SSL_set_fd(ssl, fd);
    auto tls = std::make_unique<TlsIo>(fd, ssl);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // The expected name or address must be set before the handshake, which is when the certificate
    // is compared with it. SNI carries names only, so a literal is not sent.
    if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        // A wildcard must fill its whole label: "*.example.org" can match, "m*.example.org"
        // cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, host.c_str());
    }
    // With no callback, a failed certificate check ends the handshake, and its words come back
    // through r.error.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    auto r = tls->handshake(deadline);
    if (r.status == IoStatus::ok) return {std::move(tls), {}, false};
    if (r.status == IoStatus::timed_out) return {nullptr, {}, true};
    if (r.status == IoStatus::closed) return {nullptr, "tls handshake eof", false};
    return {nullptr, r.error, false};
}

}  // namespace mail
