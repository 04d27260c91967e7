#pragma once
// Folder listings: what LIST says of each folder, and the role the Mail app shows it under.
#include <optional>
#include <string>
#include <vector>

#include "mail/imap.hpp"

namespace mail {

struct ListedFolder {
    std::string name;                 // as the server names it, modified UTF-7 left as it is
    std::vector<std::string> attributes;  // as sent, e.g. "\\Sent"
    bool has(std::string_view attribute) const;  // case-insensitive
};

// Reads one "* LIST (...) delimiter name" response; nullopt when it is not one.
std::optional<ListedFolder> listed_folder(const Response& r);

// "inbox", "sent", "drafts", "trash", "junk", "archive", "all", "flagged" or "": by the
// special-use attribute first, else by the folder's name in English or Spanish.
std::string folder_role(const ListedFolder& folder);

// Runs LIST "" * and answers the folders in the server's order (unreadable lines
// skipped), or the client's words when the command failed.
struct Listing {
    std::vector<ListedFolder> folders;
    std::string error;
    bool ok = true;
};
Listing list_folders(Imap& session);

}  // namespace mail
