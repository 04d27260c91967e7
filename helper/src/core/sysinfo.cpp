/*
 * Samples processor, memory, uptime and load figures from text files under g_proc and keeps the
 * latest values in a SystemInfo. Processor use is the difference between two readings of
 * cumulative tick counters, so refresh_cpu stores its counters as the base for the next call.
 * refresh groups the four readings and skips them while the last sample is fresh. The class takes
 * no lock, so threads that share an object must take turns. Host name and distribution do not
 * depend on the object and come from static methods.
 */
#include "core/sysinfo.hpp"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace core {

namespace {
// Shared by all SystemInfo objects and read without a lock, so the roots have to be set before
// other threads start sampling.
std::string g_proc = "/proc";
std::string g_etc = "/etc";

// Files under /proc are small and generated on each read: plain reads, no streams.
std::string read_all(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // An error ends the loop just as the end of the file does: the caller gets what was read
        // so far. A file that cannot be opened gives an empty string, which the number parsers
        // below turn into zeros.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

struct CpuSample {
    std::uint64_t busy = 0, total = 0;
    unsigned cores = 0;
};

CpuSample sample_cpu() {
    CpuSample s;
    std::istringstream in(read_all(g_proc + "/stat"));
    std::string line;
    while (std::getline(in, line)) {
        // The cpu lines stand first in the file, so the first other line ends the scan and the
        // long remainder is not parsed.
        if (line.rfind("cpu", 0) != 0) break;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "cpu") {
            // user nice system idle iowait irq softirq steal (guest time is inside user)
            std::uint64_t v[8] = {};
            // Columns that the line does not have count as 0.
            for (auto& x : v) fields >> x;
            // Waiting for I/O counts as idle. The fields 100 0 50 800 50 0 0 0 add up to 1000, of
            // which 850 are idle and 150 busy.
            std::uint64_t idle = v[3] + v[4];
            s.total = 0;
            for (auto x : v) s.total += x;
            s.busy = s.total - idle;
        } else {
            ++s.cores;
        }
    }
    return s;
}

std::string unquote(std::string v) {
    // Only a matching pair is taken off, and escapes inside stay as written. The length test keeps
    // a lone quote from counting as its own partner.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}
}  // namespace

// Has no effect on a long_os_version that was already read, since that keeps its first answer.
void SystemInfo::set_proc_root_for_tests(std::string root) {
    g_proc = root + "/proc";
    g_etc = root + "/etc";
}

// Leaves sampled_ unset, so the first refresh() reads anew however soon it comes; until then cpu,
// uptime and load are 0.
SystemInfo::SystemInfo() {
    auto s = sample_cpu();
    busy_ = s.busy;
    total_ticks_ = s.total;
    cores_ = s.cores;
    if (cores_ == 0) {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        cores_ = n > 0 ? static_cast<unsigned>(n) : 1;
    }
    refresh_memory();
}

void SystemInfo::refresh_cpu() {
    auto s = sample_cpu();
    // Equal totals would divide by zero and a counter that went back would wrap, so in both cases
    // cpu_ keeps its last value. Going from 150 busy of 1000 to 200 of 1200 is 50 of 200 ticks, or
    // 25 percent.
    if (s.total > total_ticks_ && s.busy >= busy_) {
        double busy = static_cast<double>(s.busy - busy_);
        double total = static_cast<double>(s.total - total_ticks_);
        cpu_ = static_cast<float>(busy * 100.0 / total);
    }
    busy_ = s.busy;
    total_ticks_ = s.total;
    if (s.cores) cores_ = s.cores;
}

void SystemInfo::refresh() {
    constexpr auto kFreshFor = std::chrono::milliseconds(250);
    Instant at = now();
    if (sampled_ && at - *sampled_ < kFreshFor) return;
    sampled_ = at;
    refresh_cpu();
    refresh_memory();
    uptime_ = uptime();
    load_ = load_one();
}

void SystemInfo::refresh_memory() {
    std::istringstream in(read_all(g_proc + "/meminfo"));
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    std::uint64_t total = 0, available = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // The figures are in units of 1024 bytes: "MemTotal: 16000000 kB" becomes 16384000000
        // bytes.
        fields >> key >> kib;
        if (key == "MemTotal:") total = kib * 1024;
        else if (key == "MemAvailable:") available = kib * 1024;
    }
    total_ = total;
    // Keeps total minus available from wrapping in the callers that work out used memory.
    available_ = available > total ? total : available;
}

std::uint64_t SystemInfo::uptime() {
    std::istringstream in(read_all(g_proc + "/uptime"));
    double seconds = 0;
    if (!(in >> seconds) || seconds < 0) return 0;
    return static_cast<std::uint64_t>(seconds);
}

double SystemInfo::load_one() {
    std::istringstream in(read_all(g_proc + "/loadavg"));
    double load = 0;
    if (!(in >> load)) return 0;
    return load;
}

const char* SystemInfo::arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

std::string SystemInfo::host_name() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.nodename;
}

std::string SystemInfo::long_os_version() {
    // The distribution does not change while the helper runs.
    static const std::string version = read_os_version();
    return version;
}

std::string SystemInfo::read_os_version() {
    std::string text = read_all(g_etc + "/os-release");
    // This fallback path is fixed and does not follow g_etc.
    if (text.empty()) text = read_all("/usr/lib/os-release");
    std::string name, version;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The first "=" splits the line, so a value may hold more of them; lines without one, such
        // as blank ones, are passed over.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto key = line.substr(0, eq);
        auto value = unquote(line.substr(eq + 1));
        if (key == "NAME") name = value;
        else if (key == "VERSION_ID") version = value;
    }
    // A version of 12 without a name gives "Linux (unknown 12)"; a name without a version stands
    // alone in the brackets.
    if (!version.empty()) return "Linux (" + (name.empty() ? std::string("unknown") : name) + " " + version + ")";
    if (!name.empty()) return "Linux (" + name + ")";
    return "Linux";
}

}  // namespace core
