#include "files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text.hpp"
#include "files/limits.hpp"

namespace files {

namespace {

// Reads at most `limit` bytes, expecting about `expected`; false on a read error. The buffer
// starts at the expected size, so a small file costs a small buffer, and grows only for a
// file that turns out longer than it said (it grew, or it is one whose size says nothing).
bool read_upto(int fd, size_t expected, size_t limit, std::string& out) {
    // One byte more than expected, so that the end shows up without growing.
    out.resize(std::min(expected + 1, limit));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got >= limit) break;
            out.resize(std::min(limit, std::max<size_t>(got * 2, 4096)));
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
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
              read_upto(fd.get(), static_cast<size_t>(opened.st_size), kTextLimit + 1, bytes);
    if (!ok) return {ReadOutcome::cant_read, {}};
    // The file may have grown since it was measured.
    if (bytes.size() > kTextLimit) return {ReadOutcome::too_large, {}};
    if (!core::valid_utf8(bytes)) return {ReadOutcome::not_text, {}};
    return {ReadOutcome::text, std::move(bytes)};
}

}  // namespace files
