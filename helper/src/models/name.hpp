#pragma once
// Local model names as the runtime's library writes them: "qwen3:4b", "library/qwen2.5:7b".
#include <string>
#include <string_view>

#include "http/json.hpp"

namespace models {

// Body of /v1/models/pull and /v1/models/remove.
struct Name {
    std::string name;
    static bool read(http::Fields& f, Name& r) { return f.req("name", r.name); }
};

// 1 to 100 bytes, no "..", one or two "/"-parts before an optional ":" tag, and every
// part and the tag a segment: an ASCII letter or digit, then letters, digits, ".", "_", "-".
bool model_ok(std::string_view name);

}  // namespace models
