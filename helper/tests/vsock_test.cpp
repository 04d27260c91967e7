// The guest links' byte relay, over TCP on the loopback address with an injected
// connector (the real links only differ in the socket family of one side).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "vsock/relay.hpp"

namespace {

int listener(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

// Everything until the end of data (or an error), waiting at most 10 s for each read.
std::string read_to_end(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return out + "<timeout>";
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

std::string pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 251);
    return s;
}

// A relay on a loopback listener, in front of an upstream whose connections the test
// takes one by one; stopped by shutting its listener down.
class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        upstream = listener(upstream_port);
        front = listener(front_port);
        loop = std::thread([this] {
            vsock::accept_loop(front, [this]() -> int { return fail_connect ? -1 : connect_to(upstream_port); });
        });
    }
    void TearDown() override {
        ::shutdown(front, SHUT_RDWR);
        loop.join();
        ::close(front);
        ::close(upstream);
    }
    int accept_upstream() { return ::accept4(upstream, nullptr, nullptr, SOCK_CLOEXEC); }

    int upstream = -1, front = -1;
    std::uint16_t upstream_port = 0, front_port = 0;
    std::atomic<bool> fail_connect{false};
    std::thread loop;
};

}  // namespace

TEST_F(Relay, RequestThenHalfCloseGetsTheWholeAnswerThenTheEnd) {
    int client = connect_to(front_port);
    send_all(client, "GET / HTTP/1.0\r\n\r\n");
    ::shutdown(client, SHUT_WR);
    int far = accept_upstream();
    EXPECT_EQ(read_to_end(far), "GET / HTTP/1.0\r\n\r\n");  // the half-close arrived
    auto answer = pattern(3 << 20, 'a');
    send_all(far, answer);
    ::close(far);
    EXPECT_EQ(read_to_end(client), answer);
    ::close(client);
}

TEST_F(Relay, TheFarSideClosingFirstEndsTheDataAtOnce) {
    int client = connect_to(front_port);
    int far = accept_upstream();
    send_all(far, "bye");
    ::shutdown(far, SHUT_WR);
    EXPECT_EQ(read_to_end(client), "bye");  // while the client still holds its side open
    send_all(client, "late words");
    ::shutdown(client, SHUT_WR);
    EXPECT_EQ(read_to_end(far), "late words");
    ::close(far);
    ::close(client);
}

TEST_F(Relay, BothDirectionsFlowAtOnce) {
    int client = connect_to(front_port);
    int far = accept_upstream();
    // Each side writes more than the socket buffers hold before reading: a relay that
    // copied one way at a time would stall here.
    auto up = pattern(8 << 20, 'u');
    auto down = pattern(8 << 20, 'd');
    std::string got_up, got_down;
    std::thread a([&] {
        send_all(client, up);
        ::shutdown(client, SHUT_WR);
    });
    std::thread b([&] {
        send_all(far, down);
        ::shutdown(far, SHUT_WR);
    });
    std::thread ra([&] { got_down = read_to_end(client); });
    std::thread rb([&] { got_up = read_to_end(far); });
    a.join();
    b.join();
    ra.join();
    rb.join();
    EXPECT_TRUE(got_up == up) << got_up.size();
    EXPECT_TRUE(got_down == down) << got_down.size();
    ::close(client);
    ::close(far);
}

TEST_F(Relay, AFarSideThatDoesNotAnswerClosesTheConnection) {
    fail_connect = true;
    int client = connect_to(front_port);
    EXPECT_EQ(read_to_end(client), "");
    ::close(client);
    // The listener stays: the next connection is relayed.
    fail_connect = false;
    int next = connect_to(front_port);
    int far = accept_upstream();
    send_all(far, "still here");
    ::close(far);
    EXPECT_EQ(read_to_end(next), "still here");
    ::close(next);
}
