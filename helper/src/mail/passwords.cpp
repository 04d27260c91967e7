/*
 * Maps an account id to secret store attributes and passes storing, lookup and clearing on to the
 * keyring.
 */
#include "mail/passwords.hpp"

#include "keyring/keyring.hpp"

namespace mail {

namespace {

// All three operations build their attributes here; if they differed, a stored password could no
// longer be found or cleared.
keyring::Attributes item(const std::string& id) { return {{"kind", "mail"}, {"account", id}}; }

}  // namespace

std::optional<std::string> keep_password(const std::string& id, const std::string& password) {
    auto outcome = keyring::store(item(id), "Corvane OS mail account " + id, password);
    if (outcome == keyring::Outcome::done) return std::nullopt;
    if (outcome == keyring::Outcome::no_store) return "no secret store (such as GNOME Keyring) answered";
    return "the secret store refused it";
}

std::optional<std::string> stored_password(const std::string& id) { return keyring::lookup(item(id)).secret; }

void forget_password(const std::string& id) { keyring::clear(item(id)); }

}  // namespace mail
