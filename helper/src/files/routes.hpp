#pragma once
// The paired page's home file routes: list a folder, read a text file, save one.
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace files {

// Query of /v1/fs/list and /v1/fs/read.
struct PathQ {
    std::optional<std::string> path;
    static bool read(http::QueryFields& f, PathQ& q) { return f.opt("path", q.path); }
};

// Body of /v1/fs/write.
struct WriteBody {
    std::string path;
    std::string text;
    static bool read(http::Fields& f, WriteBody& b) { return f.req("path", b.path) && f.req("text", b.text); }
};

http::Reply fs_list(const core::AppState& state, const http::Request& req, const PathQ& q);
http::Reply fs_read(const core::AppState& state, const http::Request& req, const PathQ& q);
http::Reply fs_write(const core::AppState& state, const http::Request& req, const WriteBody& body);

}  // namespace files
