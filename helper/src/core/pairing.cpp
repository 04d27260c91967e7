/*
 * Issues a one-time pairing code and trades it for a bearer token, keeping only digests of both in
 * the shared state. print_pairing must run first, since it sets the pending code that pair then
 * checks for presence, age and match, in that order. A match adds the new token's digest to the
 * list that unpair later removes it from. The pending code, the try counter and the token list are
 * touched only inside state.with.
 */
#include "core/pairing.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/output.hpp"
#include "core/secrets.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"

namespace core {

namespace {

// Raises only ASCII letters, whatever the locale, so a code typed as " bcdfghjk " gives the same
// digest as the printed BCDFGHJK.
std::string normalise(std::string_view code) {
    std::string out(trim_unicode(code));
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

const char* kNoCode = "no code waiting; restart the helper with: quor-helper pair";
const char* kExpired = "code expired; restart the helper with: quor-helper pair";

}  // namespace

std::string draw_code(const std::function<std::string(size_t)>& source) {
    std::string code;
    while (code.size() < 8) {
        // Read as unsigned char, since a plain char may be negative from 128 up and would spoil
        // both the limit and the remainder.
        for (unsigned char b : source(16)) {
            // 240 is 12 times 20, so each letter has exactly 12 byte values: 45 gives index 5, H,
            // and 239 gives index 19, Z.
            if (b >= 240 || code.size() == 8) continue;
            code.push_back(kCodeLetters[b % 20]);
        }
    }
    return code;
}

std::optional<std::string> code_from_cmdline(std::string_view cmdline) {
    std::istringstream words{std::string(cmdline)};
    std::string word;
    while (words >> word) {
        if (word.size() < 10 || !word.starts_with("quor.pair=")) continue;
        auto rest = word.substr(10);
        // Any capital passes here, vowels and Y included, so a kernel code may use letters that
        // draw_code never picks.
        bool capitals = rest.size() == 8 && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (capitals) return rest;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> kernel_code() {
    const char* flag = std::getenv("QUOR_PAIR_FROM_KERNEL");
    if (!flag || std::string_view(flag) != "1") return std::nullopt;
    std::ifstream in("/proc/cmdline");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return code_from_cmdline(text.str());
}

std::string print_pairing(const AppState& state) {
    std::string code;
    if (auto k = kernel_code()) code = *k;
    else code = draw_code(random_bytes);
    state.with([&](Inner& inner) {
        inner.pairing = Pairing{sha(code), now()};
        // A new code starts with its full number of tries, whatever was spent on the one it
        // replaces.
        inner.wrong_tries = 0;
    });
    auto p = std::to_string(port());
    // A browser keeps what follows "#" to itself, so the code is not sent in the page request.
    say("Pair a browser within 10 minutes: open  http://127.0.0.1:" + p + "/#pair=" + code);
    say("(or type the code " + code + ", on the desktop's Settings \u2192 Helper page)");
    return code;
}

http::Reply pair(const AppState& state, const PairBody& body) {
    // Held across the whole step, the file write included, so two requests never race
    // and tokens.json always matches the list in memory.
    return state.with([&](Inner& inner) -> http::Reply {
        if (!inner.pairing) return http::err(410, kNoCode);
        // Whole seconds, so a code sent in its 600th second still pairs.
        if (std::chrono::duration_cast<std::chrono::seconds>(now() - inner.pairing->made) > kCodeLife) {
            // Dropping the expired code means the next attempt is answered with kNoCode instead of
            // kExpired.
            inner.pairing.reset();
            return http::err(410, kExpired);
        }
        if (sha(normalise(body.code)) != inner.pairing->digest) {
            inner.wrong_tries += 1;
            // The fifth wrong try still answers 403 but drops the code, so a sixth gets 410 even
            // with the right letters.
            if (inner.wrong_tries >= kMaxWrongTries) {
                inner.pairing.reset();
                say("Pairing code burned after " + std::to_string(inner.wrong_tries) +
                    " wrong tries. Restart with: quor-helper pair");
            }
            return http::err(403, "wrong code");
        }
        // Spent before the token is made, so a second request with the same code finds nothing
        // pending.
        inner.pairing.reset();
        auto token = hex(random_bytes(32));
        inner.tokens.push_back(sha(token));
        if (auto failure = save_tokens(state.tokens_file, inner.tokens))
            warn("Couldn't save the paired browser; it must pair again after a restart: " + *failure);
        say("Paired a browser.");
        return http::json_reply({{"token", token}});
    });
}

http::Reply unpair(const AppState& state, const http::Request& req) {
    if (!authed(state, req)) return http::err(401, "not paired");
    // Relies on authed having accepted the header; 7 is the length of "Bearer ".
    auto digest = sha(req.header("authorization")->substr(7));
    return state.with([&](Inner& inner) -> http::Reply {
        // Edits a copy, so a failed save leaves the list in memory as it was and the browser stays
        // paired.
        auto kept = inner.tokens;
        kept.erase(std::remove(kept.begin(), kept.end(), digest), kept.end());
        if (auto failure = save_tokens(state.tokens_file, kept)) {
            // Forgetting it only in memory would bring the token back at the next start.
            warn("Couldn't unpair the browser: " + *failure);
            return http::err(500, "cannot save");
        }
        inner.tokens = std::move(kept);
        return http::json_reply({{"unpaired", true}});
    });
}

}  // namespace core
