#pragma once
// The machine owner's web tools: a list in tools.json in the configuration folder, read
// afresh for every request, each tool shown in a window of its own.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.hpp"
#include "http/router.hpp"

namespace tools {

struct Tool {
    std::string id;
    std::string title;
    std::string url;
    std::vector<std::string> start;  // program and arguments; empty: nothing to start
    std::string note;
};

struct Tools {
    std::string group;
    std::vector<Tool> tools;
};

// Where the list lives, and the most of it that is read: larger than any list a person
// writes by hand.
std::filesystem::path file();
inline constexpr size_t kFileLimit = 1024 * 1024;

// The file as read and filtered (tools with a bad id or address left out); an empty list
// when the file is missing, unreadable or not of its form. Never fails.
Tools load();

// An address a tool window may show: "http://127.0.0.1:", digits and "/" (then
// anything), or anything beginning with "https://"; what quor-wrap itself accepts.
bool url_ok(std::string_view url);
// Tool ids are names of folders too: ASCII letters, digits and "-", at least one.
bool id_ok(std::string_view id);

// Runs a tool's start command (no shell, input and output on the null device) and waits
// for it to finish within `limit`; the failure's words, or nothing when it ended well.
std::optional<std::string> run_start(const std::vector<std::string>& start, std::chrono::milliseconds limit);

// The body of the open routes.
struct Open {
    std::string id;
    static bool read(http::Fields& f, Open& o) { return f.req("id", o.id); }
};

http::Reply list(const core::AppState& state, const http::Request& req);
http::Reply open(const core::AppState& state, const http::Request& req, const Open& body);

}  // namespace tools
