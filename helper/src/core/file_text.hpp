#pragma once
// Reading a whole regular file into memory, in one go and with a bound.
#include <filesystem>
#include <optional>
#include <string>

namespace core {

// The file's bytes; nothing when it cannot be opened or read, is not a regular file, or
// holds more than `limit` bytes.
std::optional<std::string> read_whole(const std::filesystem::path& path, size_t limit);

}  // namespace core
