// Reading `ss -Hltnp`: which programs listen for TCP connections from other machines.
#include <algorithm>

#include "audit/audit.hpp"
#include "core/state.hpp"
#include "core/text.hpp"

namespace audit {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; };
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool loopback(std::string_view host) {
    return host.starts_with("127.") || host == "::1" || core::ascii_iequals(host, "localhost");
}

// The name in users:(("sshd",pid=1,fd=3)); empty when the line has none.
std::string program_of(std::string_view line) {
    auto at = line.find("((\"");
    if (at == std::string_view::npos) return "";
    auto rest = line.substr(at + 3);
    return std::string(rest.substr(0, rest.find('"')));
}

}  // namespace

std::vector<Listener> listening(std::string_view ss_output) {
    std::vector<Listener> out;
    for (auto line : lines(ss_output)) {
        auto words = fields(line);
        if (words.size() < 4) continue;
        auto local = words[3];  // 0.0.0.0:22, [::]:22, *:80, 127.0.0.53%lo:53
        auto cut = local.find_last_of(":.");
        if (cut == std::string_view::npos) continue;
        auto host = local.substr(0, cut);
        while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
        while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
        host = host.substr(0, host.find('%'));
        auto port = core::parse_u16(local.substr(cut + 1));
        if (!port) continue;
        if (loopback(host)) continue;
        if (std::any_of(out.begin(), out.end(), [&](const Listener& l) { return l.port == *port; })) continue;
        out.push_back({*port, host == "*" ? "0.0.0.0" : std::string(host), program_of(line)});
    }
    std::stable_sort(out.begin(), out.end(), [](const Listener& a, const Listener& b) { return a.port < b.port; });
    return out;
}

}  // namespace audit
