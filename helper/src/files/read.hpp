#pragma once
// Reading one text file of at most 1 MiB. Shared by the file routes and the MCP file tools,
// which word the outcomes their own way.
#include <string>

#include "core/paths.hpp"

namespace files {

enum class ReadOutcome { text, no_such_file, is_folder, too_large, cant_read, not_text };

struct ReadResult {
    ReadOutcome outcome;
    std::string text;  // the content when outcome is text
};

// Checks, in order: the entry can be examined, is not a folder, is not over the limit, can
// be read as a regular file, and holds UTF-8. Reads through the checked folder and never
// follows a link in the file's own place; never blocks on a named pipe or a device.
ReadResult read_text(const core::HomePlace& file);

}  // namespace files
