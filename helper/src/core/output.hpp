#pragma once
// Plain lines on standard output (progress, notable actions) and standard error (failures).
#include <string_view>

namespace core {

void say(std::string_view line);
void warn(std::string_view line);

}  // namespace core
