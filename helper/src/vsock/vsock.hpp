#pragma once
// The Isolated guest's links to the host over vsock.
#include <cstdint>

namespace vsock {

// Relays connections on the vsock port to the helper's HTTP port. Returns at once.
void bridge(std::uint32_t vsock_port, std::uint16_t http_port);
// Relays connections on a loopback TCP port to the host's vsock port. Returns at once.
void outward(std::uint16_t tcp_port, std::uint32_t vsock_port);

}  // namespace vsock
