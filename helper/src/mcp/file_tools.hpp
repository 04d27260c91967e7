#pragma once
// The agents' own home-folder tools: list a folder, read a text file, write one. They pass
// the same home gate as the page's file routes, share their reading and saving steps (so a
// page save and an agent's write of one file take turns), and answer in sentences.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/paths.hpp"
#include "mcp/outcome.hpp"

namespace mcp {

// The listing: at most this many entries, and this many names inside each subfolder.
inline constexpr size_t kListLimit = 300;
inline constexpr size_t kInsideLimit = 40;

Outcome file_list(const std::filesystem::path& home, std::string_view path);
Outcome file_read(const std::filesystem::path& home, std::string_view path);
Outcome file_write(const std::filesystem::path& home, std::string_view path, std::string_view text);
// The write at a place the gate passed earlier (nothing: it refused), not looked up again:
// the place a person approved.
Outcome file_write(const std::filesystem::path& home, const std::optional<core::HomePlace>& place, std::string_view text);

}  // namespace mcp
