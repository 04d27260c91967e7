/*
 * Accepts or refuses a model name by splitting it at the first colon and then the first slash, and
 * testing each piece with segment.
 */
#include "models/name.hpp"

namespace models {

namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool segment(std::string_view s) {
    if (s.empty() || !alnum(s[0])) return false;
    for (char c : s)
        if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

bool model_ok(std::string_view name) {
    if (name.empty() || name.size() > 100) return false;
    if (name.find("..") != std::string_view::npos) return false;
    auto colon = name.find(':');
    std::string_view base = name.substr(0, colon);
    if (colon != std::string_view::npos && !segment(name.substr(colon + 1))) return false;
    auto slash = base.find('/');
    if (slash == std::string_view::npos) return segment(base);
    // A second slash or colon stays inside a piece, where segment refuses it. "library/qwen2.5:7b"
    // is tested as "7b", "library" and "qwen2.5".
    return segment(base.substr(0, slash)) && segment(base.substr(slash + 1));
}

}  // namespace models
