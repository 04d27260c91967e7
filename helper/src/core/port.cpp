/*
 * Holds the port number shared by the whole process, along with the strict decimal parsers. Reads
 * go through port(), which applies QUOR_HELPER_PORT once over the default; set_bound_port then
 * overrides both.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/state.hpp"

namespace core {

namespace {
template <class T>
std::optional<T> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checking after each digit keeps n too small to wrap: for 65536, 6553 passes and the next
        // step exceeds 65535.
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > max) return std::nullopt;
    }
    return static_cast<T>(n);
}

std::once_flag g_port_once;
std::atomic<std::uint16_t> g_port{47011};
}  // namespace

std::optional<std::uint16_t> parse_u16(std::string_view text) { return parse_unsigned<std::uint16_t>(text, 65535); }
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    return parse_unsigned<std::uint32_t>(text, 4294967295u);
}

std::uint16_t port() {
    std::call_once(g_port_once, [] {
        const char* value = std::getenv("QUOR_HELPER_PORT");
        if (!value) return;
        if (auto p = parse_u16(value)) g_port = *p;
    });
    return g_port;
}

void set_bound_port(std::uint16_t bound) {
    // Uses up the one-time environment read first, or a later port() would overwrite the bound
    // value.
    port();
    g_port = bound;
}

}  // namespace core
