#pragma once
// The loopback HTTP server: one I/O context per I/O thread, each connection served on one
// of them from accept to close, HTTP/1.1 keep-alive, and a separate pool for blocking work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/router.hpp"

namespace http {

// How long a connection may take over the parts of a request, so that slow or abandoned
// connections cannot pile up. Streamed replies and WebSocket sessions are never cut.
struct Limits {
    // Reading a request head (from a new connection's start, or from the first byte of a
    // kept-alive connection's next request), reading its body, writing a plain reply.
    std::chrono::milliseconds request{30000};
    // A kept-alive connection waiting for its next request.
    std::chrono::milliseconds idle{60000};
};

class Server {
public:
    // io_threads: threads that run connections; pool_threads: threads for blocking handlers.
    Server(unsigned io_threads, unsigned pool_threads, Limits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 on the port (0 picks a free one). On failure answers the system's
    // description of the error.
    std::optional<std::string> bind(std::uint16_t port);
    std::uint16_t port() const;

    // Serves the router until the process ends; the calling thread joins the I/O threads.
    // Returns only when serving fails, with the reason.
    std::string serve(Router router);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs fn on the pool for blocking work. An exception out of fn (running out of memory)
// is logged and ends that work alone, as a failing handler ends only its own request: what
// fn held is let go, so a later reply it held goes out as an aborted connection.
void run_blocking(std::function<void()> fn);

}  // namespace http
