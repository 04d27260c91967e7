#include <string>

#include "core/output.hpp"
#include "vsock/vsock.hpp"

namespace vsock {

// The guest's links are not in this build yet; say so rather than pretend.
void bridge(std::uint32_t vsock_port, std::uint16_t) {
    core::warn("vsock link on port " + std::to_string(vsock_port) + " is not available in this build");
}

void outward(std::uint16_t tcp_port, std::uint32_t) {
    core::warn("models link on port " + std::to_string(tcp_port) + " is not available in this build");
}

}  // namespace vsock
