/*
 * Replaces a file by writing a private temporary beside it, flushing that to disk and renaming it
 * over the target. Each failure after the temporary exists removes it again and returns the
 * reason. private_temp_target recognises the names made here, so the two must change together.
 */
#include "core/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/secrets.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

// Random bytes in a temporary's name, written as twice as many hex digits.
constexpr size_t kTempTagBytes = 6;
constexpr std::string_view kTempEnd = ".tmp";

}  // namespace

std::optional<std::string> save_file_private(const fs::path& target, std::string_view bytes) {
    auto failed = [&](const char* step) { return std::string(step) + " " + target.native() + ": " + std::strerror(errno); };
    std::error_code ec;
    fs::path folder = target.parent_path();
    // The error code is not looked at: if the folder is still missing, the open below fails and
    // reports it.
    if (!folder.empty()) fs::create_directories(folder, ec);

    fs::path temp = folder / ("." + target.filename().native() + "." + hex(random_bytes(kTempTagBytes)) + std::string(kTempEnd));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failed("cannot create a temporary file for");
    auto give_up = [&](const char* step) {
        // The message is built before close and unlink, which may change errno.
        auto why = failed(step);
        ::close(fd);
        ::unlink(temp.c_str());
        return why;
    };
    // The umask may have taken bits away; owner read and write are what is wanted.
    if (::fchmod(fd, 0600) != 0) return give_up("cannot set the mode of");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("cannot write");
        }
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the target's name is not given to content that has yet to
    // reach the disk.
    if (::fsync(fd) != 0) return give_up("cannot write");
    if (::close(fd) != 0) {
        auto why = failed("cannot write");
        ::unlink(temp.c_str());
        return why;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        auto why = failed("cannot replace");
        ::unlink(temp.c_str());
        return why;
    }
    return std::nullopt;
}

std::optional<std::string_view> private_temp_target(std::string_view name) {
    constexpr size_t digits = 2 * kTempTagBytes;
    // "." + at least one byte of target + "." + digits + ".tmp"
    if (name.size() < 3 + digits + kTempEnd.size() || name.front() != '.' || !name.ends_with(kTempEnd)) return std::nullopt;
    name.remove_suffix(kTempEnd.size());
    std::string_view tag = name.substr(name.size() - digits);
    for (char c : tag)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    name.remove_suffix(digits);
    if (name.back() != '.') return std::nullopt;
    // Only the dots around the target's name are left to drop: ".a.0123456789ab.tmp" is ".a." by
    // now and gives "a".
    return name.substr(1, name.size() - 2);
}

}  // namespace core
