// Private keys in ~/.ssh: is each guarded by a passphrase, and can others read them? No
// key text leaves this file: findings carry counts and file names only.
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>

#include "audit/audit.hpp"
#include "core/base64.hpp"
#include "core/small_file.hpp"
#include "core/text.hpp"

namespace audit {

namespace {

constexpr size_t kKeyFileLimit = 65536;
constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
// The OpenSSH key file's magic: "openssh-key-v1" and a zero byte.
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};

bool readable_by_others(mode_t mode) { return (mode & 077) != 0; }
bool writable_by_others(mode_t mode) { return (mode & 022) != 0; }

KeyLock openssh_key(std::string_view text) {
    std::string body;
    for (auto line : lines(text))
        if (!line.starts_with("-----")) body.append(line);
    auto bytes = core::decode_base64(body);
    if (bytes.size() < 19 || !std::string_view(bytes).starts_with(kOpenSshMagic)) return KeyLock::not_a_key;
    std::uint32_t n = 0;
    for (int i = 15; i < 19; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    if (bytes.size() < 19 + static_cast<std::uint64_t>(n)) return KeyLock::not_a_key;
    return n == 4 && bytes.compare(19, 4, "none") == 0 ? KeyLock::unprotected : KeyLock::protected_key;
}

}  // namespace

KeyLock has_passphrase(std::string_view text) {
    if (text.find(kOpenSshBegin) != std::string_view::npos) return openssh_key(text);
    if (text.find("PRIVATE KEY-----") != std::string_view::npos)
        return text.find("ENCRYPTED") != std::string_view::npos ? KeyLock::protected_key : KeyLock::unprotected;
    return KeyLock::not_a_key;
}

Findings ssh_keys(const std::filesystem::path& home) {
    auto folder = home / ".ssh";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {f("sshkeys", "ok", {{"none", true}})};

    int count = 0;
    nlohmann::json nopass = nlohmann::json::array(), loose = nlohmann::json::array();
    while (auto* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::string_view(name) == "." || std::string_view(name) == "..") continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, 0) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kKeyFileLimit)
            continue;
        auto text = core::read_small_file(::dirfd(dir), name, kKeyFileLimit);
        if (!text || !core::valid_utf8(*text)) continue;
        auto lock = has_passphrase(*text);
        if (lock == KeyLock::not_a_key) continue;
        ++count;
        auto shown = "~/.ssh/" + core::lossy_utf8(name);
        if (lock == KeyLock::unprotected) nopass.push_back(shown);
        if (::fstatat(::dirfd(dir), name, &st, 0) == 0 && readable_by_others(st.st_mode)) loose.push_back(shown);
    }
    ::closedir(dir);

    Findings out;
    out.push_back(f("sshkeys", nopass.empty() ? "ok" : "warn", {{"count", count}, {"nopass", nopass}}));
    if (!loose.empty()) out.push_back(f("sshperms", "bad", {{"files", loose}}));
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && writable_by_others(st.st_mode))
        out.push_back(f("sshdir", "warn"));
    return out;
}

Findings secrets(const std::filesystem::path& home) {
    static constexpr std::array<const char*, 10> kFiles = {
        ".aws/credentials",   ".netrc",      ".npmrc", ".pypirc", ".docker/config.json", ".git-credentials",
        ".config/gh/hosts.yml", ".kube/config", ".pgpass", ".my.cnf",
    };
    nlohmann::json loose = nlohmann::json::array();
    for (auto file : kFiles) {
        struct stat st;
        if (::stat((home / file).c_str(), &st) == 0 && S_ISREG(st.st_mode) && readable_by_others(st.st_mode))
            loose.push_back(std::string("~/") + file);
    }
    Findings out;
    out.push_back(f("secretperms", loose.empty() ? "ok" : "bad", {{"files", loose}}));
    struct stat st;
    if (::stat((home / ".git-credentials").c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(f("gitcreds", "warn"));
    return out;
}

}  // namespace audit
