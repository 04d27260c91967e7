#pragma once
// Saves of one file take turns, whether they come from the page or from an outside agent,
// so that the last save to start is the one that stays.
#include <filesystem>
#include <string>

namespace files {

class PathLock {
public:
    explicit PathLock(const std::filesystem::path& path);
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    struct Slot;  // one per path that is held or waited for

private:
    std::string key_;
    Slot* slot_;
};

}  // namespace files
