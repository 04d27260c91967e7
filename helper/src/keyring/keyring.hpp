#pragma once
// The user's secret store: the freedesktop Secret Service on the session bus (GNOME
// Keyring, KeePassXC and the like), reached through libsecret. Secrets the helper keeps
// for the user (the hosted-model key, mail passwords) live there whenever a store
// answers; callers keep their own fallback for machines without one.
//
// Every call blocks for up to about two seconds (a locked store may wait for ever on an
// unlock prompt, a dead bus may never answer), so call it only where blocking is allowed:
// the blocking pool or a thread of its own, never an I/O thread.
#include <map>
#include <optional>
#include <string>

namespace keyring {

// What identifies one item besides the helper's own schema, e.g. {{"kind", "mail"},
// {"account", "3f2a..."}}. Names and values are plain text; keep them free of secrets.
using Attributes = std::map<std::string, std::string>;

enum class Outcome {
    done,      // the store carried out the call
    no_store,  // nothing answered on the session bus in time: use the fallback
    failed,    // a store answered but refused or failed the call
};

struct Lookup {
    Outcome outcome = Outcome::no_store;
    std::optional<std::string> secret;  // only with done, and only when an item matched
};

// Puts the secret into the item with these attributes (replacing any earlier one) in the
// user's default collection, shown to the user under label.
Outcome store(const Attributes& attributes, const std::string& label, const std::string& secret);
// The secret of the item with these attributes.
Lookup lookup(const Attributes& attributes);
// Removes every item with these attributes; done also when there was none.
Outcome clear(const Attributes& attributes);

// The helper's name for the store's outcomes, for log lines and tests.
const char* describe(Outcome outcome);

}  // namespace keyring
