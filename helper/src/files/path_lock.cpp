/*
 * Makes holders of the same path take turns through a table of counted mutexes, one per path in
 * use.
 */
#include "files/path_lock.hpp"

#include <map>
#include <mutex>

namespace files {

struct PathLock::Slot {
    std::mutex mutex;
    size_t users = 0;  // holders and waiters; the slot goes with the last of them
};

namespace {
std::mutex g_table_mutex;
std::map<std::string, PathLock::Slot>& table() {
    static std::map<std::string, PathLock::Slot> slots;
    return slots;
}
}  // namespace

PathLock::PathLock(const std::filesystem::path& path) : key_(path.native()) {
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        slot_ = &table()[key_];
        ++slot_->users;
    }
    // Waited for outside the table mutex, so a busy path holds up no other; the count raised above
    // keeps the slot alive.
    slot_->mutex.lock();
}

PathLock::~PathLock() {
    // Unlocked before the count drops, since the erase destroys the mutex.
    slot_->mutex.unlock();
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (--slot_->users == 0) table().erase(key_);
}

}  // namespace files
