/*
 * Carries bytes between pairs of connected sockets. The accept loop gives each connection a
 * detached thread, which opens the far side and hands both descriptors to the relay. The relay
 * copies one direction on a second thread and the other on its own, and returns when both are
 * done.
 */
#include "vsock/relay.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "core/output.hpp"

namespace vsock {

namespace {

constexpr size_t kBuffer = 65536;

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A send may take just part of the data: if 40000 of 65536 bytes go out, the next round
        // sends the other 25536. MSG_NOSIGNAL turns a vanished peer into an error here instead of
        // a SIGPIPE, which by default ends the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Passes on whatever each read gives, at once, until the source ends or either side fails.
void copy(int from, int to) {
    std::vector<char> buffer(kBuffer);
    for (;;) {
        ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !write_all(to, buffer.data(), static_cast<size_t>(n))) break;
    }
    ::shutdown(to, SHUT_WR);
}

void close_both(int a, int b) {
    ::close(a);
    ::close(b);
}

void warn_thread(const std::system_error& e) {
    core::warn(std::string("vsock: can't start a thread (") + e.what() + ")");
}

}  // namespace

// Takes ownership of both descriptors and closes them on each way out.
void relay(int accepted, int connected) {
    // Duplicates refer to the same sockets, so a shutdown through one acts on both, yet each
    // thread has descriptors of its own to close. Neither can close a number the other is still
    // using.
    int accepted_dup = ::fcntl(accepted, F_DUPFD_CLOEXEC, 0);
    // The second duplicate is not tried when the first failed, so the one test below covers both.
    int connected_dup = accepted_dup < 0 ? -1 : ::fcntl(connected, F_DUPFD_CLOEXEC, 0);
    if (connected_dup < 0) {
        if (accepted_dup >= 0) ::close(accepted_dup);
        close_both(accepted, connected);
        return;
    }
    std::thread inbound;
    try {
        inbound = std::thread([accepted_dup, connected_dup] {
            copy(accepted_dup, connected_dup);
            close_both(accepted_dup, connected_dup);
        });
    } catch (const std::system_error& e) {
        warn_thread(e);
        // The thread never ran, so its pair is closed here as well.
        close_both(accepted_dup, connected_dup);
        close_both(accepted, connected);
        return;
    }
    copy(connected, accepted);
    // Even when this direction ends first, the other may still be carrying data. Destroying the
    // thread object unjoined would also end the process.
    inbound.join();
    close_both(accepted, connected);
}

void accept_loop(int listener, Connector connect) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The listener is gone: nothing more will come.
            if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;
            // Out of descriptors or memory: give the system a moment instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Other errors, such as an interrupted call or a connection aborted before it was
            // accepted, do not end the loop.
            continue;
        }
        try {
            // The connector is copied into the thread, which may outlive this loop. Connecting
            // there keeps a slow far side from holding up the next accept.
            std::thread([fd, connect] {
                int far = connect();
                if (far < 0) {
                    ::close(fd);
                    return;
                }
                relay(fd, far);
            }).detach();
        } catch (const std::system_error& e) {
            warn_thread(e);
            ::close(fd);
            return;
        }
    }
}

}  // namespace vsock
