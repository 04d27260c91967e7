#pragma once
#include <cstddef>

namespace files {

// The most a file read or save may hold: 1 MiB, exactly that much allowed.
inline constexpr std::size_t kTextLimit = 1048576;

}  // namespace files
