#include "mail/charset.hpp"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "core/text.hpp"

namespace mail {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The name iconv knows the charset by; mail's own aliases first.
std::string iconv_name(std::string_view charset) {
    std::string name(core::trim_unicode(charset));
    if (core::ascii_iequals(name, "unicode-1-1-utf-7")) return "UTF-7";
    return g_mime_charset_iconv_name(name.c_str());
}

bool is_utf8(std::string_view name) { return core::ascii_iequals(name, "UTF-8") || core::ascii_iequals(name, "UTF8"); }

}  // namespace

std::string to_utf8(std::string_view bytes, std::string_view charset) {
    std::string name = iconv_name(charset);
    if (name.empty() || is_utf8(name)) return core::lossy_utf8(bytes);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return core::lossy_utf8(bytes);
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
        char* to = buffer;
        size_t to_left = sizeof buffer;
        size_t done = iconv(cd, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
        out += kReplacement;
        if (errno == EINVAL) break;  // a sequence cut off at the end
        ++in;                        // a byte with no character here
        --in_left;
    }
    // The shift back to the first state that a stateful charset may still owe.
    char* to = buffer;
    size_t to_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &to_left);
    out.append(buffer, static_cast<size_t>(to - buffer));
    return out;
}

}  // namespace mail
