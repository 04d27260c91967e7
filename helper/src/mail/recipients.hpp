#pragma once
// Reading the address fields of a message the user writes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct Mailbox {
    std::string name;
    std::string email;
};

// One mailbox: a bare address, or a display name (quoted or not) and the address in
// angle brackets; a quoted name may hold any character. The address is a dot-atom or a
// quoted string, "@" and a dot-atom, the forms that every reader reads back the same.
// Nothing with a control character in it is a mailbox.
std::optional<Mailbox> read_mailbox(std::string_view text);

// The mailboxes of a To or Cc field, in the order written, split at commas and
// semicolons between addresses only: a comma inside quotes, inside angle brackets or in
// a display name that an address follows ("Doe, Jane <jane@example.com>") does not
// split. nullopt when a piece is not a mailbox; an empty list for a blank field.
std::optional<std::vector<Mailbox>> recipients(std::string_view text);

}  // namespace mail
