// Where the runtimes are: the environment's addresses, the bundled program, the model store.
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "core/text.hpp"
#include "runtime/env.hpp"
#include "runtime/runtime.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

// An environment value counts only when it is valid UTF-8 (anything else is as if unset).
std::optional<std::string> text_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !core::valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

bool loopback_address(const std::string& text) {
    if (text.size() < kLoopbackPrefix.size() || text.compare(0, kLoopbackPrefix.size(), kLoopbackPrefix) != 0)
        return false;
    // A prefix alone would let "http://127.0.0.1:1@elsewhere" through: the parsed host decides.
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) return false;
    if (parsed->scheme() != "http" || parsed->has_userinfo() || parsed->host_type() != boost::urls::host_type::ipv4 ||
        parsed->host() != "127.0.0.1" || parsed->has_query() || parsed->has_fragment())
        return false;
    auto port = parsed->port();
    // The length test comes first so that std::stoul gets at most five digits and cannot overflow:
    // 65535 passes, 65536 fails on value, and 000080 fails on length. An empty port passes.
    if (!port.empty() && (port.size() > 5 || std::stoul(std::string(port)) > 65535)) return false;
    auto path = parsed->encoded_path();
    return path.empty() || path.front() == '/';
}

std::optional<std::string> stand_in_address() {
    auto value = text_env("QUOR_OLLAMA");
    if (value && loopback_address(*value)) return value;
    return std::nullopt;
}

bool env_set(const char* name) { return text_env(name).has_value(); }

// A value that is unset or not a loopback address gives the default port, so callers always get an
// address to probe.
std::string theirs() {
    auto value = text_env("QUOR_OLLAMA_THEIRS");
    if (value && loopback_address(*value)) return *value;
    return "http://127.0.0.1:11434";
}

std::optional<fs::path> bundled() {
    std::error_code ec;
    // The link names the running program itself, so the search below does not depend on the
    // working folder.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return std::nullopt;
    fs::path folder = self.parent_path();
    const fs::path candidates[] = {
        folder / "runtime" / "ollama",
        folder / "runtime" / "bin" / "ollama",
        folder / ".." / "Resources" / "runtime" / "ollama",
        fs::path("/usr/lib/corvane-os/runtime/bin") / "ollama",
    };
    // Order matters: a copy beside the helper is taken before the system-wide one. The error code
    // keeps an unreadable candidate from throwing; it just counts as absent.
    for (const auto& path : candidates)
        if (fs::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

// start_bundled both creates this folder and passes it on as OLLAMA_MODELS, so the child uses the
// store named here.
fs::path models_dir() {
    if (const char* store = std::getenv("OLLAMA_MODELS")) return fs::path(store);
    const char* home = std::getenv("HOME");
    return (home ? fs::path(home) : fs::path()) / ".ollama" / "models";
}

}  // namespace runtime
