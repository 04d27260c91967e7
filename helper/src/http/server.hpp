#pragma once
// The loopback HTTP server: a multi-threaded I/O context with one coroutine per
// connection, HTTP/1.1 keep-alive, and a separate pool for blocking work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/router.hpp"

namespace http {

class Server {
public:
    // io_threads: threads that run connections; pool_threads: threads for blocking handlers.
    Server(unsigned io_threads, unsigned pool_threads);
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

// Runs fn on an I/O thread after the delay.
void run_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace http
