#pragma once
// Browser tokens and MCP keys are kept only as SHA-256 digests, in memory and in a
// compact JSON array file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state.hpp"
#include "http/request.hpp"

namespace core {

// The array of strings in the file; empty when it is missing, unreadable or not such an array.
std::vector<std::string> load_tokens(const std::filesystem::path& file);
// Writes the list privately; answers the reason when it could not be stored.
std::optional<std::string> save_tokens(const std::filesystem::path& file, const std::vector<std::string>& list);

// Whether the request carries "Bearer " and a token whose digest is paired.
bool authed(const AppState& state, const http::Request& req);

}  // namespace core
