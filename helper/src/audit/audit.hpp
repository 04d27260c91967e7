#pragma once
// The read-only security check of this machine: each check gives findings of the form
// {"data", "id", "status"}; the Audit app words them for the user, so the helper sends
// only identifiers, statuses and data.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace audit {

using Finding = nlohmann::json;
using Findings = std::vector<Finding>;

// One finding; `data` is an object ({} when the check names no keys).
Finding f(std::string_view id, std::string_view status, nlohmann::json data = nlohmann::json::object());

// Runs a system program (found on PATH, no shell, input closed) for at most `limit`
// seconds and answers what it wrote: its standard output when that holds anything but
// white space, else its standard error. A stream that is not UTF-8 counts as empty.
// Nothing when it could not start, ran past its limit or was lost; the exit status is
// not looked at.
std::optional<std::string> run(const std::string& program, const std::vector<std::string>& args, int limit);

// The checks, in the order the audit reports them.
Finding helper();
Finding firewall();
Finding disk();
Findings linux_updates();
Findings network();
Findings ssh_keys(const std::filesystem::path& home);
Findings secrets(const std::filesystem::path& home);

// One program listening for TCP connections from other machines.
struct Listener {
    std::uint16_t port = 0;
    std::string addr;
    std::string program;
};
// The listeners in the output of `ss -Hltnp`: loopback ones left out, one per port (the
// first line naming it wins), lowest port first.
std::vector<Listener> listening(std::string_view ss_output);

enum class KeyLock { protected_key, unprotected, not_a_key };
// Whether the text of a file is a private key, and whether a passphrase guards it.
KeyLock has_passphrase(std::string_view text);

// The lines of a program's output: split at line feeds, one carriage return before each
// dropped.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace audit
