/*
 * Joins loopback TCP and vsock, one link for each direction. A link listens on one family and
 * gives accept_loop a connector that opens a new socket of the other. The inward link does all its
 * work on its own thread, while the outward one opens its listener on the caller's thread and
 * hands over just the accepting, so its port is already listening, or reported busy, when the call
 * returns.
 */
#include <arpa/inet.h>
#include <linux/vm_sockets.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "core/output.hpp"
#include "vsock/relay.hpp"
#include "vsock/vsock.hpp"

namespace vsock {

namespace {

constexpr unsigned kHostCid = VMADDR_CID_HOST;  // 2

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // TCP addresses hold the port and address in network byte order, hence the conversions.
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

sockaddr_vm vsock_address(unsigned cid, std::uint32_t port) {
    sockaddr_vm a{};
    a.svm_family = AF_VSOCK;
    // Unlike the TCP address, vsock numbers stay in host byte order, so nothing is converted here.
    a.svm_cid = cid;
    a.svm_port = port;
    return a;
}

template <class Address>
int connect_to(int family, const Address& address) {
    // On success the caller owns the descriptor and must close it.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts a link's own thread; when that fails the link does not exist.
template <class Body>
void start_link(Body body, int listener) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        core::warn(std::string("vsock: can't start a thread (") + e.what() + ")");
        // With no thread to use it, a listener opened by the caller is closed here; -1 means there
        // is none yet.
        if (listener >= 0) ::close(listener);
    }
}

// On the bridge's own thread: listen on the vsock port and hand each connection to the
// helper's HTTP port.
void run_bridge(std::uint32_t vsock_port, std::uint16_t http_port) {
    int listener = ::socket(AF_VSOCK, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        core::warn(std::string("vsock: no socket (") + std::strerror(errno) + ")");
        return;
    }
    auto address = vsock_address(VMADDR_CID_ANY, vsock_port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener, 64) < 0) {
        // The message is built before the close, which could overwrite errno.
        core::warn("vsock: can't listen on port " + std::to_string(vsock_port) + " (" + std::strerror(errno) + ")");
        ::close(listener);
        return;
    }
    core::say("Isolated: answering on vsock port " + std::to_string(vsock_port));
    accept_loop(listener, [http_port] { return connect_to(AF_INET, loopback(http_port)); });
}

}  // namespace

void bridge(std::uint32_t vsock_port, std::uint16_t http_port) {
    // The ports are captured by value because the detached thread outlives this call.
    start_link([vsock_port, http_port] { run_bridge(vsock_port, http_port); }, -1);
}

void outward(std::uint16_t tcp_port, std::uint32_t vsock_port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    auto address = loopback(tcp_port);
    // The tests stop at the first failure, so a failed socket is never passed on to the later
    // calls. SO_REUSEADDR lets a restarted helper bind the port while connections of the previous
    // run are still in TIME_WAIT.
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener, 128) < 0) {
        if (listener >= 0) ::close(listener);
        core::warn("models link: port " + std::to_string(tcp_port) + " busy");
        return;
    }
    core::say("Isolated: models on the computer through 127.0.0.1:" + std::to_string(tcp_port));
    start_link([listener, vsock_port] {
        accept_loop(listener, [vsock_port] { return connect_to(AF_VSOCK, vsock_address(kHostCid, vsock_port)); });
    }, listener);
}

}  // namespace vsock
