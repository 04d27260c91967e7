// The checks that ask the system: firewall, disk encryption, updates, listening programs.
#include <sys/stat.h>

#include "audit/audit.hpp"
#include "core/state.hpp"
#include "core/text.hpp"

namespace audit {

namespace {

// Every program's time limit, in seconds.
constexpr int kSystemctl = 5;
constexpr int kLsblk = 10;
constexpr int kDpkgQuery = 10;
constexpr int kSs = 15;

constexpr const char* kRebootFlag = "/var/run/reboot-required";

bool blank(std::string_view text) { return core::trim_unicode(text).empty(); }

}  // namespace

Finding helper() { return f("helper", "ok", {{"port", core::port()}}); }

Finding firewall() {
    for (const char* service : {"ufw", "firewalld", "nftables"}) {
        auto said = run("systemctl", {"is-active", service}, kSystemctl);
        if (said && core::trim_unicode(*said) == "active") return f("firewall", "ok", {{"which", service}});
    }
    // None active: "warn" when systemctl answers at all, so we know it would have said.
    return f("firewall", run("systemctl", {"--version"}, kSystemctl) ? "warn" : "unknown");
}

Finding disk() {
    auto said = run("lsblk", {"-rno", "TYPE"}, kLsblk);
    if (!said || blank(*said)) return f("disk", "unknown");
    for (auto line : lines(*said))
        if (core::trim_unicode(line) == "crypt") return f("disk", "ok");
    return f("disk", "warn");
}

Findings linux_updates() {
    Findings out;
    struct stat st;
    if (::stat(kRebootFlag, &st) == 0) out.push_back(f("reboot", "warn"));
    // No answer at all means no dpkg here (or it hung): nothing to say about it.
    if (auto said = run("dpkg-query", {"-W", "-f=${Status}", "unattended-upgrades"}, kDpkgQuery))
        out.push_back(f("autoupdate", said->find("install ok installed") != std::string::npos ? "ok" : "warn"));
    return out;
}

Findings network() {
    auto said = run("ss", {"-Hltnp"}, kSs);
    if (!said) return {f("open", "unknown")};
    auto listeners = listening(*said);
    Findings out;
    nlohmann::json ports = nlohmann::json::array();
    bool ssh = false;
    for (auto& l : listeners) {
        ssh = ssh || l.port == 22;
        ports.push_back({{"addr", l.addr}, {"port", l.port}, {"program", l.program}});
    }
    if (ssh) out.push_back(f("ssh", "warn"));
    out.push_back(f("open", listeners.empty() ? "ok" : "warn", {{"ports", std::move(ports)}}));
    return out;
}

}  // namespace audit
