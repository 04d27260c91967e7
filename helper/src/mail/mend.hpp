#pragma once
// Where GMime reads a message differently from the common mail readers, mended around it
// so that what a person sees matches what other clients show: header blocks that run
// into their body, base64 without its closing "=" padding, a content type without a
// subtype, file names in several encoded words, multiparts whose parts cannot be found,
// and senders written with an empty address ("<>").
#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <string_view>

namespace mail {

// Parses a whole message. A header block (the message's or a part's) that runs into its
// body ends at its first line that is no header, as in other readers, rather than losing
// that line and everything up to the next blank line: when no blank line comes before the
// next boundary or the end, or when one does and no header line comes before it. (A line
// that is no header among headers that go on after it is passed over, as GMime does.)
// nullptr when the bytes are not a message; otherwise the caller owns the reference.
GMimeMessage* parse_mended(std::string_view bytes);

// Mends the message's parts, nested messages left as they are: base64 contents are
// decoded again with their last partial group kept; a text part whose type has no subtype
// reads as text/plain (a type that GMime would take for octet-stream); a file name in
// several encoded words is read whole; and a multipart without parts (its boundary
// missing or unused) becomes a text part of what it holds.
void mend_parts(GMimeMessage* message);

// The part's type as "type/subtype" as written: "application/" for a type without a
// subtype; empty when the part has no content type.
std::string written_type(GMimeObject* part);

// An address header's text with every empty angle address ("<>", "< >") outside quotes
// and comments written as <""> instead, so that GMime keeps the mailbox and its name;
// nullopt when there is none.
std::optional<std::string> with_empty_addresses_marked(std::string_view value);

}  // namespace mail
