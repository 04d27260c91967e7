#pragma once
// Live machine figures read from /proc: processor use between refreshes, memory (the
// kernel's estimate of available memory, not free memory), load, uptime, host, OS.
#include <cstdint>
#include <string>

namespace core {

class SystemInfo {
public:
    // Takes the first processor sample, so the first cpu() covers the time since start.
    SystemInfo();

    void refresh_cpu();
    void refresh_memory();

    unsigned cores() const { return cores_; }
    float cpu() const { return cpu_; }  // percent, 0 to 100
    std::uint64_t total_memory() const { return total_; }
    std::uint64_t available_memory() const { return available_; }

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
};

}  // namespace core
