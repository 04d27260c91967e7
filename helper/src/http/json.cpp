#include "http/json.hpp"

namespace http {

std::string dump(const json& value) {
    // nlohmann's object type is a std::map, so keys already come out in byte order.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* Fields::kind(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "map";
        case json::value_t::array: return "sequence";
        case json::value_t::string: return "string";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer: return "integer";
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "floating point";
        default: return "value";
    }
}

}  // namespace http
