#include "files/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/text.hpp"

namespace files {

std::optional<std::vector<Entry>> list_folder(const core::HomePlace& folder) {
    core::Fd opened = folder.open(O_RDONLY | O_DIRECTORY);
    if (!opened) return std::nullopt;
    DIR* dir = ::fdopendir(opened.get());
    if (!dir) return std::nullopt;
    int fd = opened.release();  // the listing owns it now
    std::vector<Entry> out;
    while (dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(fd, name, &st, 0) != 0) continue;  // a broken link or a vanished entry
        Entry e;
        e.name = core::lossy_utf8(name);
        e.raw = name;
        e.dir = S_ISDIR(st.st_mode);
        e.hidden = name[0] == '.';
        e.mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
        e.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

void sort_entries(std::vector<Entry>& entries) {
    struct Keyed {
        std::string key;
        Entry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) keyed.push_back({core::lower_case(e.name), &e});
    // std::string compares bytes as unsigned, and a prefix before anything longer.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry->dir != b.entry->dir) return a.entry->dir;
        return a.key < b.key;
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (auto& k : keyed) sorted.push_back(std::move(*k.entry));
    entries = std::move(sorted);
}

}  // namespace files
