#pragma once
// Saving one text file whole and atomically. Shared by the file routes and the MCP file
// tools, which word the outcomes their own way.
#include <string_view>

#include "core/paths.hpp"

namespace files {

enum class SaveOutcome { saved, is_folder, cant_write };

// `target` has passed the home gate in its writing mode. The text goes into a new file
// made inside the checked folder, which is then renamed over the target there: a reader
// sees the old or the new content, never a mix, and a link at the target is replaced
// rather than followed. The new file gets the default mode for new files, narrowed by the
// read and write bits of the regular file it replaces and never executable. Saves of one
// target take turns.
SaveOutcome save_text(const core::HomePlace& target, std::string_view text);

}  // namespace files
