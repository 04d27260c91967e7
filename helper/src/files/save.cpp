#include "files/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/secrets.hpp"
#include "core/text.hpp"
#include "files/path_lock.hpp"

namespace files {

namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

SaveOutcome save_text(const std::filesystem::path& target, std::string_view text) {
    PathLock hold(target);

    // What is there now, links followed: a folder is refused, a file lends its bits.
    mode_t mode = 0666;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return SaveOutcome::is_folder;
        mode &= st.st_mode;  // a private file stays private; execute bits are not carried
    }

    // A fresh name that nothing can have planted: created here, never through a link.
    auto folder = target.parent_path();
    auto name = core::lossy_utf8(target.filename().native());
    std::filesystem::path temp = folder / ("." + name + "." + core::hex(core::random_bytes(6)) + ".quor-tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return SaveOutcome::cant_write;
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return SaveOutcome::cant_write;
    }
    return SaveOutcome::saved;
}

}  // namespace files
