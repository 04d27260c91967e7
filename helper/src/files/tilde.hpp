#pragma once
// The home form of a path, the text every file reply shows: "~" for home, "~/rest" below
// it, the full path elsewhere. The MCP file tools answer paths the same way.
#include <filesystem>
#include <string>

#include "core/paths.hpp"

namespace files {

std::string tilde(const std::filesystem::path& home, const std::filesystem::path& path);
// The home form of the path a place passed the gate as.
inline std::string tilde(const std::filesystem::path& home, const core::HomePlace& place) {
    return tilde(home, place.path());
}

}  // namespace files
