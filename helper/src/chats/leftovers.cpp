// Clears the temporary files that chat saves killed half-way left in the chats folder.
// Each save writes under a name of its own, so nothing else ever removes them, and each
// would count towards the folder's limit for ever.
#include "chats/routes.hpp"
#include "core/private_file.hpp"

namespace chats {

namespace fs = std::filesystem;

void clear_leftovers(const core::AppState& state) {
    std::error_code ec;
    for (fs::directory_iterator it(dir(state), ec), end; !ec && it != end; it.increment(ec)) {
        // Only what a save of a chat writes: a plain file named for a chat's file.
        std::string name = it->path().filename().native();
        auto target = core::private_temp_target(name);
        if (!target || !target->ends_with(".json") || !id_ok(target->substr(0, target->size() - 5))) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        std::error_code gone;
        fs::remove(it->path(), gone);
    }
}

}  // namespace chats
