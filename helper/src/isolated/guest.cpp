/*
 * Builds the status record from shared run state and files on disk, and ends a guest by signal.
 * hold_guest puts the guest's pid into g_run and guest_ended clears it. stop watches that same
 * field, so it learns that the guest has gone through guest_ended, not from the signals it sends.
 */
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/sysinfo.hpp"
#include "isolated/isolated.hpp"

namespace isolated {

namespace {

enum class Phase { off, getting, starting, ready, failed };

const char* phase_word(Phase phase) {
    switch (phase) {
        case Phase::getting: return "getting";
        case Phase::starting: return "starting";
        case Phase::ready: return "ready";
        case Phase::failed: return "failed";
        default: return "off";
    }
}

// What a guest runner would keep up to date; with no runner they keep their first values.
struct RunState {
    std::optional<double> seconds;  // how long the guest took to start
    Phase phase = Phase::off;
    std::string failure;            // the text of Phase::failed
    std::optional<pid_t> guest;     // the guest runner's process
};

struct Offer {
    std::uint64_t size = 0;
    std::uint64_t unpacked = 0;
    std::string version;
};

struct Progress {
    std::uint64_t got = 0;
    std::uint64_t total = 0;
};

// Each behind its own lock; status_json takes them in this order.
std::mutex g_run_mutex;
RunState g_run;
std::mutex g_offer_mutex;
std::optional<Offer> g_offer;
std::mutex g_progress_mutex;
Progress g_progress;

}  // namespace

// The run lock is held to the end, so phase, failure and seconds in one record belong together.
// The offer and the progress are copied under short locks of their own.
nlohmann::json status_json() {
    std::lock_guard<std::mutex> run_lock(g_run_mutex);
    std::error_code ec;
    auto disk_size = fs::file_size(guest_dir() / "disk.img", ec);
    // A missing disk.img shows up in ec; disk_size is then meaningless and "disk" stays null.
    bool made = !ec;
    bool image = base().has_value() || has_image(guest_dir());
    std::optional<Offer> offer;
    {
        std::lock_guard<std::mutex> lock(g_offer_mutex);
        offer = g_offer;
    }
    Progress progress;
    {
        std::lock_guard<std::mutex> lock(g_progress_mutex);
        progress = g_progress;
    }

    nlohmann::json record = {
        {"arch", core::SystemInfo::arch()},
        {"blocker", kBlocker},
        {"disk", nullptr},
        {"download", nullptr},
        {"error", nullptr},
        {"got", nullptr},
        {"image", image},
        {"made", made},
        {"phase", phase_word(g_run.phase)},
        {"port", kPagePort},
        {"seconds", nullptr},
        {"start", start_mode()},
    };
    if (made) record["disk"] = disk_size;
    if (offer) record["download"] = {{"size", offer->size}, {"unpacked", offer->unpacked}, {"version", offer->version}};
    if (g_run.phase == Phase::failed) record["error"] = g_run.failure;
    if (g_run.phase == Phase::getting) record["got"] = {{"got", progress.got}, {"total", progress.total}};
    if (g_run.seconds) record["seconds"] = *g_run.seconds;
    return record;
}

std::optional<std::string> start() { return std::string(kBlocker); }

// The wait is 100 rounds of 100 ms, and the lock is released before each sleep so that guest_ended
// can get in. A guest cleared after 250 ms is noticed by the fourth check, at about 300 ms.
void stop() {
    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> lock(g_run_mutex);
        if (!g_run.guest) return;
        pid = *g_run.guest;
    }
    // To kill, 0 means the caller's whole process group and -1 every process it may signal, while
    // 1 is init; none of these may be hit.
    if (pid > 1) ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> lock(g_run_mutex);
            if (!g_run.guest) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Check and SIGKILL share one lock, so guest_ended cannot clear the pid between them.
    std::lock_guard<std::mutex> lock(g_run_mutex);
    if (g_run.guest && *g_run.guest > 1) ::kill(*g_run.guest, SIGKILL);
}

void hold_guest(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_run_mutex);
    g_run.guest = pid;
}

void guest_ended() {
    std::lock_guard<std::mutex> lock(g_run_mutex);
    g_run.guest.reset();
}

}  // namespace isolated
