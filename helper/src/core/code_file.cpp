#include "core/code_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace core {

namespace {

// This user's or root's, and only its owner may write it.
bool owned_alone(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<Fd> refuse(int reason, int* error) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

std::optional<Fd> open_code_file(const std::filesystem::path& file, int* error) {
    if (!file.has_filename()) return refuse(ENOENT, error);
    auto folder_path = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    Fd folder(::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return refuse(errno, error);
    struct stat st;
    if (::fstat(folder.get(), &st) != 0) return refuse(errno, error);
    if (!owned_alone(st)) return refuse(EACCES, error);
    // With O_NOFOLLOW an O_PATH open of a link names the link itself, which is no regular file.
    Fd code(::openat(folder.get(), file.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!code) return refuse(errno, error);
    if (::fstat(code.get(), &st) != 0) return refuse(errno, error);
    if (!S_ISREG(st.st_mode) || !owned_alone(st)) return refuse(EACCES, error);
    return code;
}

}  // namespace core
