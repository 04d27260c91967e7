#pragma once
// The Isolated mode's side of the helper: the start preference, where the guest image
// and the guest's own disk live, the status record the Modes panel draws, and starting
// and stopping the guest. No guest runner exists on Linux yet: every start fails with
// "linux-later" and the run state stays off.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace isolated {

namespace fs = std::filesystem;

// The port the Isolated desktop's page is served on.
inline constexpr std::uint16_t kPagePort = 47021;
// Why the guest cannot run on this computer; a word of the Modes panel's table.
inline constexpr const char* kBlocker = "linux-later";

// config_dir()/isolated/prefs.json.
fs::path prefs_file();
// config_dir()/isolated/guest: the guest's own folder (its disk.img).
fs::path guest_dir();
// Whether the folder holds a guest image: disk.img, vmlinuz and initrd.img, each a
// regular file (links followed).
bool has_image(const fs::path& folder);
// QUOR_GUEST when it names an image, else config_dir()/isolated/base when that holds one.
std::optional<fs::path> base();

// "isolated" when prefs.json says so, else "connected" (missing, unreadable, not JSON...).
std::string start_mode();
// Writes {"start":mode} to prefs.json; nothing on success, else the reason.
std::optional<std::string> save_start_mode(const std::string& mode);

// The status record, keys in byte order.
nlohmann::json status_json();

// Starts the guest: nothing on success, else the error text.
std::optional<std::string> start();
// Stops the guest when one runs: SIGTERM, up to 10 s for it to go, then SIGKILL.
void stop();

// The guest runner's side of the run state (none in this build): who holds the guest
// process and clears it when the guest exits.
void hold_guest(pid_t pid);
void guest_ended();

}  // namespace isolated
