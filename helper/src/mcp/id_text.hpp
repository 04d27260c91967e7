#pragma once
// Request ids exactly as the client wrote them. A reply carries its request's id unchanged,
// and the parsed id is not always what was sent: an integer past 64 bits becomes a double,
// 1.0 and 1e2 would be written back another way, escapes in a text come back decoded. So
// the replies take each id's own bytes from the body.
#include <optional>
#include <string_view>

namespace mcp {

// Walks a body that has parsed as JSON, one message after another: the whole body when it
// is one message, each element of the array in turn when it is a batch.
class MessageTexts {
public:
    MessageTexts(std::string_view body, bool batch);
    // The next message's text, without the white space around it.
    std::string_view next();

private:
    std::string_view body_;
    size_t at_ = 0;
};

// The text of the member "id" of a message written as a JSON object (a message that has
// parsed, so the name comes at most once), or nothing when it has none.
std::optional<std::string_view> id_text(std::string_view message);

}  // namespace mcp
