/*
 * Draws random bytes from the kernel and turns bytes into lower-case hex; sha passes its raw
 * digest through hex, which is a fresh string filled by append_hex.
 */
#include "core/secrets.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace core {

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        // getrandom may give fewer bytes than asked for, so each pass fills the rest from where
        // the last one stopped.
        ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("system randomness");
        }
        got += static_cast<size_t>(r);
    }
    return out;
}

void append_hex(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    // unsigned keeps the index in range: 0xE9 gives 14 and 9, "e9", while a negative char would
    // point before the table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
}

std::string hex(std::string_view bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

std::string sha(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr))
        throw std::runtime_error("sha-256");
    return hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace core
