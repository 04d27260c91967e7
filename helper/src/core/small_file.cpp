/*
 * Opens a file once, checks it through the descriptor and reads it up to a byte limit; the path
 * overload passes AT_FDCWD, so a relative path starts at the working directory.
 */
#include "core/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fd.hpp"

namespace core {

std::optional<std::string> read_small_file(int folder, const char* name, size_t limit) {
    Fd fd(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit)
        return std::nullopt;
    // The one byte beyond the limit tells a full file from one that grew: with a limit of 10, an
    // eleventh byte makes got 11 and the content is refused.
    std::string bytes(limit + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > limit) return std::nullopt;  // it grew since it was measured
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t limit) {
    return read_small_file(AT_FDCWD, path.c_str(), limit);
}

}  // namespace core
