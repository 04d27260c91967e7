#pragma once
// The maker's other products: which of them this machine has, and opening one as itself
// (an installed app as its own program, a web product in a window of its own, a missing
// one as a download link in the browser).
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/state.hpp"
#include "http/router.hpp"
#include "tools/tools.hpp"

namespace products {

// Every row, in the fixed order; blocking (the Plumfold probe waits up to 600 ms).
nlohmann::json all();

// The installed program of an app: the first regular file named `program` in the search
// folders, or nothing.
std::optional<std::filesystem::path> find(const std::string& id, const std::string& program);

// Where the local Plumfold answers, without a trailing "/".
std::string plumfold_url();
// Whether something answering as Plumfold runs there.
bool plumfold_answers();

// Where the maker's downloads page and the music service live (settings of the build).
std::string download_url(const std::string& id);
std::string music_url();

http::Reply list(const core::AppState& state, const http::Request& req);
http::Reply open(const core::AppState& state, const http::Request& req, const tools::Open& body);

}  // namespace products
