#pragma once
// What a model's licence text allows, reduced to a short label and a yes, no or "it
// does not say" on commercial use.
#include <optional>
#include <string>
#include <string_view>

namespace models {

struct Licence {
    std::string label;
    std::optional<bool> commercial;  // nothing: the text does not say
};

Licence licence(std::string_view text);

}  // namespace models
