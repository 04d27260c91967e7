#pragma once
// One folder's entries as the Files app shows them: folders first, then by lower-cased name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"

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
// (broken links, entries that vanished); nothing when the place is no folder that can be
// opened (a link in its own name is not followed). The entries are read through the folder
// that was opened, so a folder swapped after the gate is never listed.
std::optional<std::vector<Entry>> list_folder(const core::HomePlace& folder);

// Stable: folders first, then by the Unicode lower case of the name, byte by byte.
void sort_entries(std::vector<Entry>& entries);

}  // namespace files
