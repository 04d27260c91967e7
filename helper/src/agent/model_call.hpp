#pragma once
// What both loops share to reach a model: the Assistant's instructions and one JSON
// request with a time limit.
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.hpp"

namespace agent {

// The Assistant's instructions: the machine, its home folder, and how to use the tools.
std::string system(const core::AppState& state);

// A reply's JSON value, or the words of why there is none.
using Posted = std::variant<nlohmann::json, std::string>;

// POSTs a JSON body and reads the reply as JSON whatever its status: status 200 gives the
// value; another status gives "STATUS: message" (the body's error message) or "STATUS";
// no connection within 10 s, no whole reply within `seconds`, or a reply that is not JSON
// gives the client's or the reader's words. keep_going is asked about once a second
// while the reply is awaited: false drops the call (the page has gone). Blocks.
Posted blocking_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                     const nlohmann::json& body, long seconds, const std::function<bool()>& keep_going = {});

}  // namespace agent
