#pragma once
// Mail passwords in the user's secret store, filed under the account's id.
#include <optional>
#include <string>

namespace mail {

// Files the password; answers the reason when no store took it.
std::optional<std::string> keep_password(const std::string& id, const std::string& password);
// The stored password of that account, if any.
std::optional<std::string> stored_password(const std::string& id);
// Forgets it; nothing happens when there is none.
void forget_password(const std::string& id);

}  // namespace mail
