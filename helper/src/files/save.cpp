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

// Bytes of the file's name at the start of its temporary name: with a replaced character
// for each byte of a broken name, the dot, the random part and the ending, the whole stays
// within the 255 bytes a name may have.
constexpr size_t kTempNameStart = 64;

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

SaveOutcome save_text(const core::HomePlace& target, std::string_view text) {
    PathLock hold(target.path());

    // A folder, links followed, is refused. The new file's bits come from the file it
    // replaces, the entry itself in the checked folder: a link there lends none, since what
    // it points at is not what the rename replaces.
    struct stat st;
    mode_t mode = 0666;
    if (target.stat(st, false)) {
        if (S_ISREG(st.st_mode)) mode &= st.st_mode;  // a private file stays private; never executable
        if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && target.stat(st, true) && S_ISDIR(st.st_mode)))
            return SaveOutcome::is_folder;
    }

    // A fresh name that nothing can have planted, created and renamed inside the checked
    // folder, never through a link. It starts with the file's own name, cut short enough
    // that the temporary name fits where the longest file name does.
    int folder = target.folder();
    auto temp = "." + core::lossy_utf8(std::string_view(target.name()).substr(0, kTempNameStart)) + "." +
                core::hex(core::random_bytes(6)) + ".quor-tmp";
    core::Fd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return SaveOutcome::cant_write;
    bool written = write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
    if (::close(fd.release()) != 0) written = false;
    if (!written || ::renameat(folder, temp.c_str(), folder, target.name().c_str()) != 0) {
        ::unlinkat(folder, temp.c_str(), 0);
        return SaveOutcome::cant_write;
    }
    return SaveOutcome::saved;
}

}  // namespace files
