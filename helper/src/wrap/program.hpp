#pragma once
// Where the web-wrap window program lies: beside the helper's own program file.
#include <filesystem>
#include <optional>

namespace wrap {

// The file "quor-wrap" in the folder of the running helper, when it is there (its
// metadata can be read, links followed). Looked up afresh at every call, so a program
// installed or removed while the helper runs is seen at once.
std::optional<std::filesystem::path> program();

}  // namespace wrap
