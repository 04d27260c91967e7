/*
 * Keeps the start preference as a small JSON object in prefs.json, read afresh on each call and
 * rewritten whole on each save.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "isolated/isolated.hpp"

namespace isolated {

namespace {
// Two saves at once must not interleave their bytes in the one file.
std::mutex g_save_mutex;
}  // namespace

std::string start_mode() {
    std::ifstream in(prefs_file(), std::ios::binary);
    if (!in) return "connected";
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
    // "connected".
    auto value = nlohmann::json::parse(text.str(), nullptr, false);
    if (value.is_object()) {
        auto it = value.find("start");
        if (it != value.end() && it->is_string() && it->get<std::string>() == "isolated") return "isolated";
    }
    return "connected";
}

std::optional<std::string> save_start_mode(const std::string& mode) {
    auto file = prefs_file();
    std::error_code ec;
    // A failure here is not reported by itself: without the folder, the open below fails and gives
    // the reason.
    fs::create_directories(file.parent_path(), ec);
    std::string bytes = nlohmann::json{{"start", mode}}.dump();

    std::lock_guard<std::mutex> lock(g_save_mutex);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
    size_t done = 0;
    // write may take only part: if 8 of 21 bytes go out, the next round sends the other 13 from
    // offset 8.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The text is taken before close, which may change errno.
            std::string why = std::strerror(errno);
            ::close(fd);
            return why;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace isolated
