/*
 * Reads through one descriptor, sizing the buffer from fstat but trusting only the bytes read, so
 * a file that changes size meanwhile still gives its true length.
 */
#include "core/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace core {

std::optional<std::string> read_whole(const std::filesystem::path& path, size_t limit) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG check then
    // turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file may have grown since: read on until its end, within the bound.
            if (out.size() > limit) break;
            // With limit 10, a 10-byte file grows the buffer to 4106; the next read gives 0 and
            // ends the loop.
            out.resize(out.size() + 4096);
        }
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > limit) return std::nullopt;
    out.resize(got);
    return out;
}

}  // namespace core
