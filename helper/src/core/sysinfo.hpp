#pragma once
// Live machine figures read from /proc: processor use between refreshes, memory (the
// kernel's estimate of available memory, not free memory), load, uptime, host, OS.
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace core {

class SystemInfo {
public:
    // Takes the first processor sample, so the first cpu() covers the time since start.
    SystemInfo();

    void refresh_cpu();
    void refresh_memory();
    // Processor use, memory, uptime and load together, for the live figures the page
    // polls: a new sample only when the last one is older than a quarter second. Polls
    // come once a second, so each still gets its own sample; a burst of requests shares
    // one instead of reading the kernel's tables for every request.
    void refresh();

    unsigned cores() const { return cores_; }
    float cpu() const { return cpu_; }  // percent, 0 to 100
    std::uint64_t total_memory() const { return total_; }
    std::uint64_t available_memory() const { return available_; }
    std::uint64_t uptime_seconds() const { return uptime_; }  // as of the last refresh()
    double load() const { return load_; }                      // as of the last refresh()

    static std::uint64_t uptime();  // whole seconds since boot; 0 when unreadable
    static double load_one();       // 1-minute load average; 0 when unreadable
    static std::string host_name(); // "" when unreadable
    static std::string long_os_version();  // "Linux (Debian GNU/Linux 12)", "" when unknown
    static const char* arch();             // the processor this helper was built for: "x86_64"...

    // The folder the figures are read from; tests point it at a fixture.
    static void set_proc_root_for_tests(std::string root);

private:
    static std::string read_os_version();
    unsigned cores_ = 0;
    float cpu_ = 0;
    std::uint64_t busy_ = 0, total_ticks_ = 0;
    std::uint64_t total_ = 0, available_ = 0;
    std::uint64_t uptime_ = 0;
    double load_ = 0;
    std::optional<Instant> sampled_;  // when refresh() last read the kernel's figures
};

}  // namespace core
