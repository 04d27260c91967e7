#pragma once
// Writes a file whole and atomically so that only its owner can read it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Creates the missing parent folders, writes the bytes to a uniquely named temporary
// file beside the target (created exclusively, never through a link, mode 0600 from the
// start), and renames it over the target. A reader sees the whole old or the whole new
// content. Answers nothing on success, or the reason it failed (the target is then
// unchanged and no temporary file is left behind).
std::optional<std::string> save_file_private(const std::filesystem::path& target, std::string_view bytes);

// When a file name has the form of save_file_private's temporaries ("." + the target's
// name + "." + 12 lower-case hex digits + ".tmp"), the target's name; else nothing. A
// write killed half-way leaves its temporary behind, under a name no later write reuses.
std::optional<std::string_view> private_temp_target(std::string_view name);

}  // namespace core
