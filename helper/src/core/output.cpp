/*
 * Writes each line with its line feed under one lock shared by both streams and flushes at once,
 * so threads' lines do not mix.
 */
#include "core/output.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace core {

namespace {
std::mutex g_out;
void put(FILE* to, std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::lock_guard<std::mutex> lock(g_out);
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}
}  // namespace

void say(std::string_view line) { put(stdout, line); }
void warn(std::string_view line) { put(stderr, line); }

}  // namespace core
