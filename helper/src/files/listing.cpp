#include "files/listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/text.hpp"

namespace files {

namespace {

// An entry with what the listing itself tells: its name, and whether it is a folder as
// far as the listing knows.
Entry named(const dirent& d) {
    Entry e;
    e.name = core::lossy_utf8(d.d_name);
    e.raw = d.d_name;
    e.hidden = d.d_name[0] == '.';
    e.dir = d.d_type == DT_DIR;
    return e;
}

// Reads an entry's metadata, following links; false when it cannot be read (a broken
// link, an entry that vanished).
bool examine(int folder, Entry& e) {
    struct stat st;
    if (::fstatat(folder, e.raw.c_str(), &st, 0) != 0) return false;
    e.dir = S_ISDIR(st.st_mode);
    e.mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
    e.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

}  // namespace

Listing::Listing(const core::HomePlace& folder) {
    core::Fd opened = folder.open(O_RDONLY | O_DIRECTORY);
    if (!opened) return;
    dir_ = ::fdopendir(opened.get());
    if (dir_) opened.release();  // the listing owns it now
}

Listing::~Listing() {
    if (dir_) ::closedir(dir_);
}

const dirent* Listing::next() {
    while (const dirent* d = ::readdir(dir_))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) return d;
    return nullptr;
}

int Listing::fd() const { return ::dirfd(dir_); }

bool Listing::is_folder(const dirent& d) const {
    if (!kind_unknown(d)) return d.d_type == DT_DIR;
    struct stat st;
    return ::fstatat(fd(), d.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<Entry>> list_folder(const core::HomePlace& folder) {
    Listing listing(folder);
    if (!listing) return std::nullopt;
    std::vector<Entry> out;
    while (const dirent* d = listing.next()) {
        Entry e = named(*d);
        if (examine(listing.fd(), e)) out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::vector<Entry>> first_entries(const core::HomePlace& folder, size_t most) {
    Listing listing(folder);
    if (!listing) return std::nullopt;
    // Sorting needs names and kinds only. A link's kind is that of what it leads to, so
    // links are examined at once, and left out when they lead nowhere.
    std::vector<Entry> entries;
    while (const dirent* d = listing.next()) {
        Entry e = named(*d);
        if (Listing::kind_unknown(*d) && !examine(listing.fd(), e)) continue;
        entries.push_back(std::move(e));
    }
    // One that can no longer be examined (it vanished since) is left out, as a whole
    // listing would have left it, and the next takes its place.
    std::vector<Entry> out;
    for (size_t i : sorted_order(entries)) {
        if (out.size() == most) break;
        if (examine(listing.fd(), entries[i])) out.push_back(std::move(entries[i]));
    }
    return out;
}

namespace {

// Eight bytes of a key from `at` on, as a number that orders as the bytes do (zeros past
// the end: names hold no zero byte, so a shorter key still comes first).
std::uint64_t eight_bytes(std::string_view key, size_t at) {
    unsigned char bytes[8] = {};
    if (at < key.size()) std::memcpy(bytes, key.data() + at, std::min<size_t>(8, key.size() - at));
    std::uint64_t n = 0;
    for (unsigned char b : bytes) n = (n << 8) | b;
    return n;
}

}  // namespace

std::vector<size_t> sorted_order(const std::vector<Entry>& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (auto& e : entries) keys.push_back(core::lower_case(e.name));
    // The sort moves small records, not entries and their names, and most comparisons
    // end within the first sixteen bytes, held as numbers; equals keep the listing's order.
    struct Keyed {
        std::uint64_t head, next;
        std::string_view key;
        size_t index;
        bool dir;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keyed.push_back({eight_bytes(keys[i], 0), eight_bytes(keys[i], 8), keys[i], i, entries[i].dir});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.dir != b.dir) return a.dir;
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        // Bytes compare as unsigned, and a prefix comes before anything longer.
        int rest = a.key.size() > 16 || b.key.size() > 16 ? a.key.compare(b.key) : 0;
        return rest != 0 ? rest < 0 : a.index < b.index;
    });
    std::vector<size_t> order;
    order.reserve(keyed.size());
    for (auto& k : keyed) order.push_back(k.index);
    return order;
}

void sort_entries(std::vector<Entry>& entries) {
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : sorted_order(entries)) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

}  // namespace files
