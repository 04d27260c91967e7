#pragma once
// Pairing a browser: an 8-letter code printed at start, exchanged once for a bearer token.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.hpp"
#include "http/json.hpp"
#include "http/query.hpp"
#include "http/reply.hpp"
#include "http/request.hpp"

namespace core {

// The letters a drawn code uses: consonants without Y, so codes read as nonsense words.
inline constexpr std::string_view kCodeLetters = "BCDFGHJKLMNPQRSTVWXZ";
// How long a code stays valid; exactly this long still counts.
inline constexpr std::chrono::seconds kCodeLife{600};
inline constexpr std::uint32_t kMaxWrongTries = 5;

// Draws a code from the random source, 16 bytes at a time, skipping bytes of 240 and
// above so that every letter is equally likely.
std::string draw_code(const std::function<std::string(size_t)>& source);

// The code on the kernel command line ("quor.pair=" and eight capitals), only when
// QUOR_PAIR_FROM_KERNEL is exactly "1".
std::optional<std::string> kernel_code();
// The rule on its own: the first word that begins with "quor.pair=" decides.
std::optional<std::string> code_from_cmdline(std::string_view cmdline);

// Makes the pending code (the kernel's, else a drawn one), prints how to use it, answers it.
std::string print_pairing(const AppState& state);

struct PairBody {
    std::string code;
    static bool read(http::Fields& f, PairBody& b) { return f.req("code", b.code); }
};

http::Reply pair(const AppState& state, const PairBody& body);
http::Reply unpair(const AppState& state, const http::Request& req);

}  // namespace core
