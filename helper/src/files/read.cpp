#include "files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"
#include "files/limits.hpp"

namespace files {

namespace {

// Reads at most `limit` bytes; false on a read error.
bool read_upto(int fd, size_t limit, std::string& out) {
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, out.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

ReadResult read_text(const core::HomePlace& file) {
    // The gate resolved every link, so a link in the last place is a swap: not this file.
    struct stat st;
    if (!file.stat(st, false) || S_ISLNK(st.st_mode)) return {ReadOutcome::no_such_file, {}};
    if (S_ISDIR(st.st_mode)) return {ReadOutcome::is_folder, {}};
    if (st.st_size > static_cast<off_t>(kTextLimit)) return {ReadOutcome::too_large, {}};
    // Only regular files: a named pipe would hold the thread until some writer appears, a
    // device could feed it without end. Not blocking on open either, for whatever may have
    // taken the file's place since.
    if (!S_ISREG(st.st_mode)) return {ReadOutcome::cant_read, {}};

    core::Fd fd = file.open(O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat opened;
    std::string bytes;
    bool ok = fd && ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
              read_upto(fd.get(), kTextLimit + 1, bytes);
    if (!ok) return {ReadOutcome::cant_read, {}};
    // The file may have grown since it was measured.
    if (bytes.size() > kTextLimit) return {ReadOutcome::too_large, {}};
    if (!core::valid_utf8(bytes)) return {ReadOutcome::not_text, {}};
    return {ReadOutcome::text, std::move(bytes)};
}

}  // namespace files
