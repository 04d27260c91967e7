/*
 * Passes whole lines to the handler and carries an unfinished tail in pending_ to the next feed;
 * take_rest hands over that tail once the body has ended.
 */
#include "core/line_splitter.hpp"

namespace core {

LineSplitter::Fed LineSplitter::drop(Fed why) {
    pending_.clear();
    // clear alone may keep the capacity of a long line, so this asks for it to be given back.
    pending_.shrink_to_fit();
    return why;
}

LineSplitter::Fed LineSplitter::feed(std::string_view piece, const std::function<bool(std::string_view)>& on_line) {
    size_t nl = piece.find('\n');
    if (nl == std::string_view::npos) {
        if (pending_.size() + piece.size() > longest_) return drop(Fed::too_long);
        pending_.append(piece);
        return Fed::more;
    }
    // The first line may have begun in earlier pieces; the others lie whole in this one
    // and go out straight from it.
    std::string_view line = piece.substr(0, nl);
    if (!pending_.empty()) {
        if (pending_.size() + line.size() > longest_) return drop(Fed::too_long);
        pending_.append(line);
        // line now views pending_, which must stay unchanged until on_line has returned.
        line = pending_;
    }
    for (;;) {
        if (line.size() > longest_) return drop(Fed::too_long);
        if (!on_line(line)) return drop(Fed::stopped);
        piece.remove_prefix(nl + 1);
        nl = piece.find('\n');
        if (nl == std::string_view::npos) break;
        line = piece.substr(0, nl);
    }
    if (piece.size() > longest_) return drop(Fed::too_long);
    // Also replaces a joined first line: after "ab", the piece "c\nde" delivers "abc" and keeps
    // "de".
    pending_.assign(piece);
    return Fed::more;
}

std::string LineSplitter::take_rest() {
    std::string rest = std::move(pending_);
    pending_.clear();
    return rest;
}

}  // namespace core
