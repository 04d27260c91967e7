#pragma once
// Reading model replies, whose shape is never trusted: a member that is missing, or of an
// object that is not one, reads as null.
#include <nlohmann/json.hpp>

namespace agent {

inline const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

}  // namespace agent
