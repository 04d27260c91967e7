#pragma once
// Mail accounts: the record, the file accounts.json that lists them (never with a
// password: those live in the secret store), the public form the page sees, and the
// lookup every mail route starts with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state.hpp"
#include "http/json.hpp"

namespace mail {

struct Account {
    std::string id;  // 12 lower-case hex characters; also the name of its cache folder
    std::string name;
    std::string email;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string imap_security;  // "tls" or "none"
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string smtp_security;  // "tls", "starttls" or "none"
    std::string user;
    std::string password;  // in memory only; the file keeps it empty
    std::string provider;
};

// The folder "mail" beside tokens.json.
std::filesystem::path mail_dir(const core::AppState& state);

// What reading accounts.json found.
struct AccountFile {
    enum class Kind { missing, read, broken } kind = Kind::missing;
    std::vector<Account> accounts;  // with passwords as the file holds them
};
AccountFile read_accounts(const std::filesystem::path& file);

// The list in file order, each account with its password (the file's own when it still
// holds one, else the secret store's). Empty on any read failure.
std::vector<Account> load(const core::AppState& state);

// Writes accounts.json whole with every password moved to the secret store. A password
// the store did not take stays where it was. Answers the reason when the file could not
// be written.
std::optional<std::string> save(const core::AppState& state, const std::vector<Account>& accounts);

// The first account whose id equals id byte for byte.
std::optional<Account> find_account(const core::AppState& state, const std::string& id);

// The form the page sees: never the password.
http::json public_form(const Account& account);

// The pretty-printed text of accounts.json, keys in the record's order.
std::string accounts_text(const std::vector<Account>& accounts);

}  // namespace mail
