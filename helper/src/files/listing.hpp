#pragma once
// One folder's entries as the Files app shows them: folders first, then by lower-cased name.
#include <dirent.h>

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

// A folder opened for listing through a checked place, so that whatever is read of its
// entries is read in the folder that was checked, even if another has taken its name since.
class Listing {
public:
    explicit Listing(const core::HomePlace& folder);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // False when the place is no folder that can be opened (a link in its own name is not
    // followed).
    explicit operator bool() const { return dir_ != nullptr; }
    // The next entry but "." and "..", in listing order; null at the end.
    const dirent* next();
    // The folder's descriptor, for reading its entries' metadata.
    int fd() const;
    // Whether the entry is a folder, links followed (a link that leads nowhere is not).
    // The listing tells the kind of most entries; only links and entries of a kind the
    // file system does not report cost a look of their own.
    bool is_folder(const dirent& d) const;
    static bool kind_unknown(const dirent& d) { return d.d_type == DT_LNK || d.d_type == DT_UNKNOWN; }

private:
    DIR* dir_ = nullptr;
};

// The folder's entries in listing order, skipping those whose metadata cannot be read
// (broken links, entries that vanished); nothing when the place is no folder that can be
// opened (a link in its own name is not followed). The entries are read through the folder
// that was opened, so a folder swapped after the gate is never listed.
std::optional<std::vector<Entry>> list_folder(const core::HomePlace& folder);

// The first `most` entries in the order sort_entries gives, as list_folder and sort_entries
// would give them, while examining only the entries kept (and links, whose kind is that of
// what they lead to): a listing that shows a few hundred of a folder's thousands of entries
// costs a few hundred examinations.
std::optional<std::vector<Entry>> first_entries(const core::HomePlace& folder, size_t most);

// Stable: folders first, then by the Unicode lower case of the name, byte by byte.
void sort_entries(std::vector<Entry>& entries);
// The same order, as the entries' positions.
std::vector<size_t> sorted_order(const std::vector<Entry>& entries);

}  // namespace files
