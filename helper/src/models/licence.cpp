/*
 * Judges a licence by looking for known phrases in its lower-cased text, where the first match
 * decides. An unrecognised text is labelled with its own first line, cut to 60 characters, and
 * leaves commercial use open.
 */
#include "models/licence.hpp"

#include <array>

#include "core/text.hpp"

namespace models {

namespace {

// The first line that holds more than white space, trimmed; "" when there is none.
std::string_view first_line(std::string_view text) {
    size_t start = 0;
    // When the last line has no newline, start ends up one past the size, which stops the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = core::trim_unicode(line);
        if (!line.empty()) return line;
        start = end + 1;
    }
    return {};
}

bool holds(const std::string& text, std::string_view phrase) { return text.find(phrase) != std::string::npos; }

}  // namespace

Licence licence(std::string_view text) {
    std::string lower = core::lower_case(text);
    std::string head = core::first_chars(first_line(text), 60);
    // The restrictive phrases go first: a research licence that also names Llama or Gemma would
    // otherwise come out as allowing commercial use.
    if (holds(lower, "research license") || holds(lower, "non-commercial") || holds(lower, "noncommercial"))
        return {head, false};
    if (holds(lower, "apache license")) return {"Apache-2.0", true};
    if (holds(lower, "mit license") || holds(lower, "permission is hereby granted, free of charge")) return {"MIT", true};
    if (holds(lower, "gemma")) return {"Gemma Terms of Use", true};
    if (holds(lower, "llama")) return {head, true};
    if (!head.empty()) return {head, std::nullopt};
    return {"not stated", std::nullopt};
}

}  // namespace models
