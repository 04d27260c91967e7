#pragma once
// Cuts a body that arrives in pieces into lines ending at "\n", for the streamed answers
// of the model runtime and the hosted API. Each byte is looked at once, however the
// pieces fall, and a line may be no longer than a set limit: a peer that never ends its
// line would otherwise make the helper keep all it sends.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace core {

class LineSplitter {
public:
    explicit LineSplitter(size_t longest_line) : longest_(longest_line) {}

    enum class Fed {
        more,      // every whole line went out; the rest waits for the next piece
        stopped,   // on_line answered false
        too_long,  // a line ran past the limit
    };

    // Hands each line the piece completes to on_line, without its "\n", and keeps what
    // follows the last one. After stopped or too_long nothing is kept.
    Fed feed(std::string_view piece, const std::function<bool(std::string_view line)>& on_line);

    // What came after the last "\n": the body's last line when it ends without one.
    std::string take_rest();

private:
    Fed drop(Fed why);

    size_t longest_;
    std::string pending_;  // the start of a line whose "\n" has not come yet
};

}  // namespace core
