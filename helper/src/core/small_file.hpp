#pragma once
// Reading a small file that something outside the helper controls (a key in ~/.ssh, the
// owner's tools list): only a regular file is read, opened without waiting and checked on
// the open descriptor, so a FIFO or device put in its place never holds the thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

// The file's whole content, or nothing when it is not a regular file, cannot be read or
// holds more than `limit` bytes. Links are followed.
std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t limit);
// The same for the entry `name` of an open folder.
std::optional<std::string> read_small_file(int folder, const char* name, size_t limit);

}  // namespace core
