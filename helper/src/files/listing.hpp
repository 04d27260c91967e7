#pragma once
// One folder's entries as the Files app shows them: folders first, then by lower-cased name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace files {

struct Entry {
    std::string name;  // ill-formed UTF-8 replaced
    std::string raw;   // the name's bytes as the folder holds them, to open the entry by
    bool dir = false;  // links followed
    bool hidden = false;
    std::uint64_t mtime = 0;  // whole seconds since 1970; 0 when unknown or earlier
    std::uint64_t size = 0;   // links followed
};

// The folder's entries in listing order, skipping those whose metadata cannot be read
// (broken links, entries that vanished); nothing when the folder cannot be opened.
std::optional<std::vector<Entry>> list_folder(const std::filesystem::path& folder);

// Stable: folders first, then by the Unicode lower case of the name, byte by byte.
void sort_entries(std::vector<Entry>& entries);

}  // namespace files
