#pragma once
#include "core/fd.hpp"

namespace terminal {
using core::Fd;
}  // namespace terminal
