#pragma once
// The local model runtime (Ollama): where it answers, starting the copy that ships
// beside the helper when nothing answers, what kind of runtime is in use, and stopping
// the copy this helper started. Every call here may block (probes, sleeps, a start):
// call them from the blocking pool or a thread of their own, never with Inner locked.
#include <filesystem>
#include <optional>
#include <string>

namespace runtime {

// The port the bundled runtime is made to listen on, and its base address.
inline constexpr int kBundledPort = 47035;
inline constexpr const char* kBundledAddress = "http://127.0.0.1:47035";

// The base address for the next request to the local runtime ("http://127.0.0.1:PORT",
// no trailing slash). May start the bundled runtime and wait for it (up to ~37.5 s).
// Always answers an address; whether anything answers there is the caller's to find out.
std::string url();

// "host", "stand-in", "yours", "bundled", "bundled-idle" or "none". Never starts anything.
std::string kind();

// Stops the runtime this helper started (and a stale one an earlier helper left behind,
// named in runtime.pid); returns when it is gone.
void stop();

// The user's own runtime: QUOR_OLLAMA_THEIRS when it is a loopback address, else port 11434.
std::string theirs();

// Whether GET address + "/api/version" gives a success status within the limit.
bool answers(const std::string& address, long limit_ms);

// The bundled runtime's program, when one is installed.
std::optional<std::filesystem::path> bundled();

// The model store handed to the bundled runtime.
std::filesystem::path models_dir();

// Whether text is a base address this helper may treat as the local machine's: it
// begins "http://127.0.0.1:" and parses as plain http to that host, with no user part,
// query or fragment.
bool loopback_address(const std::string& text);

}  // namespace runtime
