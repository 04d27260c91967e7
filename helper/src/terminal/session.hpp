#pragma once
// One terminal session behind one WebSocket: the user's login shell on a pseudo-terminal,
// its output to the page, the page's keystrokes and sizes to it.
#include <memory>
#include <string>

#include "http/reply.hpp"
#include "terminal/size.hpp"

namespace terminal {

// The exact texts that end a session.
inline constexpr const char* kExit = R"({"t":"exit"})";
inline constexpr const char* kNoPty = R"({"t":"exit","error":"no pty"})";
inline constexpr const char* kNoShell = R"({"t":"exit","error":"no shell"})";

// The session for an upgraded connection; the shell starts in `home` once it opens.
std::shared_ptr<http::WsHandler> run_pty(std::string home, Size size);

}  // namespace terminal
