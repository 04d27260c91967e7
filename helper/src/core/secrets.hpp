#pragma once
// Randomness and digests for every secret the helper makes: tokens, keys, tickets, codes.
#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// n bytes from the operating system's random source. Throws "system randomness" when
// the source fails.
std::string random_bytes(size_t n);
// Lower-case hex, two digits a byte.
std::string hex(std::string_view bytes);
// The same, added to the end of out (a large text written in place, not copied).
void append_hex(std::string& out, std::string_view bytes);
// SHA-256 as 64 lower-case hex characters.
std::string sha(std::string_view bytes);

}  // namespace core
