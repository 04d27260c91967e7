#pragma once
// Opening a file that the helper runs or loads as code: the window module, quor-wrap and
// the bundled model runtime, which ship beside its own program.
#include <filesystem>
#include <optional>

#include "core/fd.hpp"

namespace core {

// Opens `file` once, without following a link in its own name, and answers that
// descriptor (O_PATH, close-on-exec) only when it is a regular file and both it and the
// folder it lies in belong to this user or to root, with no write for group or others:
// then nobody else can have put the file there, changed it, or swapped its name since.
// Otherwise nothing, with the error number in `error` (EACCES for an unfit file or
// folder). Load or run that descriptor (/proc/self/fd/N, ChildOptions::shipped), never
// the path again: another look-up of the name could find another file.
std::optional<Fd> open_code_file(const std::filesystem::path& file, int* error = nullptr);

}  // namespace core
