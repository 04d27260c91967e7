#pragma once
// Where GMime reads a message differently from the common mail readers, mended around it
// so that what a person sees matches what other clients show: header blocks that run
// into their body with no blank line, base64 without its closing "=" padding, a
// content type without a subtype, and senders written with an empty address ("<>").
#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <string_view>

namespace mail {

// Parses a whole message. A header block (the message's or a part's) that runs into its
// body without a blank line ends at its first line that is no header, as in other
// readers, rather than losing that line and everything up to the next blank line.
// nullptr when the bytes are not a message; otherwise the caller owns the reference.
GMimeMessage* parse_mended(std::string_view bytes);

// Mends every leaf below root, nested messages left as they are: base64 contents are
// decoded again with their last partial group kept, and a text part whose type has no
// subtype reads as text/plain (a type that GMime would take for octet-stream).
void mend_parts(GMimeObject* root);

// The part's type as "type/subtype" as written: "application/" for a type without a
// subtype; empty when the part has no content type.
std::string written_type(GMimeObject* part);

// An address header's text with every empty angle address ("<>", "< >") outside quotes
// and comments written as <""> instead, so that GMime keeps the mailbox and its name;
// nullopt when there is none.
std::optional<std::string> with_empty_addresses_marked(std::string_view value);

}  // namespace mail
