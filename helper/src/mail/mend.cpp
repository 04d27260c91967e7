#include "mail/mend.hpp"

#include <memory>
#include <vector>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "mail/encoded_words.hpp"

namespace mail {

namespace {

// Every line that GMime refused as a header, by offset, in the order it met them.
void note_bad_header(gint64 offset, GMimeParserWarning warning, const gchar*, gpointer data) {
    if (warning == GMIME_CRIT_INVALID_HEADER_NAME) static_cast<std::vector<gint64>*>(data)->push_back(offset);
}

GMimeMessage* parse_once(std::string_view bytes, std::vector<gint64>* bad_headers) {
    std::unique_ptr<GMimeParserOptions, decltype(&g_mime_parser_options_free)> options(g_mime_parser_options_new(),
                                                                                        g_mime_parser_options_free);
    if (bad_headers) g_mime_parser_options_set_warning_callback(options.get(), note_bad_header, bad_headers);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options.get());
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The type and subtype of a Content-Type value as written, and what follows them.
struct WrittenType {
    std::string_view type, subtype, parameters;
    bool has_slash = false;
};

WrittenType split_type(std::string_view value) {
    WrittenType w;
    auto semicolon = value.find(';');
    std::string_view media = trim(value.substr(0, semicolon));
    if (semicolon != std::string_view::npos) w.parameters = value.substr(semicolon);
    auto slash = media.find('/');
    w.has_slash = slash != std::string_view::npos;
    w.type = trim(media.substr(0, slash));
    if (w.has_slash) w.subtype = trim(media.substr(slash + 1));
    return w;
}

std::string stream_bytes(GMimeStream* stream) {
    std::string out;
    g_mime_stream_reset(stream);
    char buffer[8192];
    for (;;) {
        ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    g_mime_stream_reset(stream);
    return out;
}

// Whether base64 text ends in a group of two or three characters without "=" padding:
// the one case where GMime reads it otherwise (it drops the group). Read in pieces.
bool ends_in_unpadded_group(GMimeStream* encoded) {
    g_mime_stream_reset(encoded);
    size_t characters = 0;
    bool padded = false;
    char buffer[8192];
    for (ssize_t n; !padded && (n = g_mime_stream_read(encoded, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n && !padded; ++i) {
            char c = buffer[i];
            padded = c == '=';
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/') ++characters;
        }
    }
    g_mime_stream_reset(encoded);
    return !padded && characters % 4 != 0;
}

// Only a part that needs it is decoded again, so that a large attachment is not held
// three more times while the message is read.
void mend_base64(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content || g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64) return;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (!encoded || !ends_in_unpadded_group(encoded)) return;
    std::string bytes = core::decode_base64(stream_bytes(encoded));
    GMimeStream* decoded = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(decoded, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_object_unref(decoded);
}

void mend_text_type(GMimeObject* part) {
    const char* value = g_mime_object_get_header(part, "Content-Type");
    if (!value) return;
    WrittenType written = split_type(value);
    if (!written.subtype.empty() || !core::ascii_iequals(written.type, "text")) return;
    // RFC 2045's own fallback for a type it cannot read is text/plain.
    std::string plain = "text/plain" + std::string(written.parameters);
    g_mime_object_set_header(part, "Content-Type", plain.c_str(), nullptr);
}

// Whether the line is written as a header: a name of printable characters, then a colon.
bool header_line(std::string_view line) {
    size_t name = 0;
    while (name < line.size() && line[name] > ' ' && line[name] < 0x7F && line[name] != ':') ++name;
    size_t colon = name;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    return name > 0 && colon < line.size() && line[colon] == ':';
}

// The header block that a line GMime refused lies in, read once from that line on: where
// it ends (its next blank line, its next boundary line ("--…") or the end) and where the
// last line written as a header before that starts (0 when none). Every later refused
// line before its end is answered from it, so a block of many is read once, not once each.
struct Block {
    size_t start = 0, end = 0;
    bool ends_blank = false;
    size_t last_header = 0;
};

Block block_from(std::string_view bytes, size_t at) {
    Block block{at, bytes.size(), false, 0};
    for (size_t line_at = bytes.find('\n', at); line_at != std::string_view::npos && line_at + 1 < bytes.size();) {
        ++line_at;
        auto nl = bytes.find('\n', line_at);
        std::string_view line = bytes.substr(line_at, nl == std::string_view::npos ? std::string_view::npos : nl - line_at);
        if (line.empty() || line == "\r" || line.starts_with("--")) {
            block.end = line_at;
            block.ends_blank = !line.starts_with("--");
            return block;
        }
        if (header_line(line)) block.last_header = line_at;
        line_at = nl;
    }
    return block;
}

// Where the body starts when the refused line at `at` begins it, or npos when the line
// sits among headers that go on after it. The line begins the body when no blank line
// follows it before the next boundary line or the end, or when one does and no header
// line comes before it. The answer is where the mended header block ends: the blank line,
// the boundary or the end.
size_t body_from(const Block& block, size_t at) {
    return block.ends_blank && block.last_header > at ? std::string_view::npos : block.end;
}

// The text a multipart without parts holds around where its parts would be (its
// boundary was missing, cut by folding or never used), as a text part of its own.
GMimeObject* text_of_partless(GMimeObject* o) {
    if (!GMIME_IS_MULTIPART(o) || g_mime_multipart_get_count(GMIME_MULTIPART(o)) > 0) return nullptr;
    const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(o));
    const char* epilogue = g_mime_multipart_get_epilogue(GMIME_MULTIPART(o));
    std::string text = prologue ? prologue : "";
    if (epilogue) {
        if (!text.empty() && text.back() != '\n') text += "\r\n";
        text += epilogue;
    }
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(part), content);
    g_object_unref(content);
    g_object_unref(stream);
    return GMIME_OBJECT(part);
}

// A file name in several encoded words ("name", "filename") is read whole.
void mend_words(GMimeObject* part) {
    for (const char* name : {"Content-Type", "Content-Disposition"}) {
        GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(part), name);
        const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
        if (!raw) continue;
        auto joined = with_words_joined(trim(raw));
        if (joined) g_mime_object_set_header(part, name, joined->c_str(), nullptr);
    }
}

void mend_tree(GMimeObject* o) {
    if (GMIME_IS_MULTIPART(o)) {
        int n = g_mime_multipart_get_count(GMIME_MULTIPART(o));
        for (int i = 0; i < n; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(GMIME_MULTIPART(o), i);
            if (GMimeObject* text = text_of_partless(child)) {
                g_object_unref(g_mime_multipart_replace(GMIME_MULTIPART(o), i, text));
                g_object_unref(text);
            } else {
                mend_tree(child);
            }
        }
        return;
    }
    if (!GMIME_IS_PART(o)) return;
    mend_words(o);
    mend_text_type(o);
    mend_base64(GMIME_PART(o));
}

}  // namespace

GMimeMessage* parse_mended(std::string_view bytes) {
    std::vector<gint64> bad_headers;
    GMimeMessage* message = parse_once(bytes, &bad_headers);
    if (!message) return nullptr;
    // Every header block is mended from this one reading, so the message is read twice at
    // most, however many blocks need it.
    std::string mended;
    size_t copied = 0;
    size_t block_end = 0;  // a refused line before this is in a block already mended
    Block block;           // the block of the last refused line looked at
    for (gint64 offset : bad_headers) {
        auto at = static_cast<size_t>(offset);
        // Only a line that starts where the one before ended gets a blank line before it;
        // a boundary GMime met inside headers is left where it is.
        if (at < block_end || at == 0 || at >= bytes.size() || bytes[at - 1] != '\n') continue;
        if (bytes.substr(at).starts_with("--")) continue;
        if (at < block.start || at >= block.end) block = block_from(bytes, at);
        size_t body = body_from(block, at);
        if (body == std::string_view::npos) continue;
        bool crlf = at >= 2 && bytes[at - 2] == '\r';
        mended.append(bytes.substr(copied, at - copied)).append(crlf ? "\r\n" : "\n");
        copied = at;
        block_end = body;
    }
    if (mended.empty()) return message;
    g_object_unref(message);
    mended.append(bytes.substr(copied));
    return parse_once(mended, nullptr);
}

void mend_parts(GMimeMessage* message) {
    GMimeObject* root = g_mime_message_get_mime_part(message);
    if (!root) return;
    if (GMimeObject* text = text_of_partless(root)) {
        g_mime_message_set_mime_part(message, text);
        g_object_unref(text);
        return;
    }
    mend_tree(root);
}

std::string written_type(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (!ct) return "";
    if (const char* value = g_mime_object_get_header(part, "Content-Type")) {
        WrittenType written = split_type(value);
        if (written.subtype.empty() && !written.type.empty()) return std::string(written.type) + "/";
    }
    const char* type = g_mime_content_type_get_media_type(ct);
    const char* subtype = g_mime_content_type_get_media_subtype(ct);
    return std::string(type ? type : "") + "/" + (subtype ? subtype : "");
}

std::optional<std::string> with_empty_addresses_marked(std::string_view value) {
    std::string out;
    bool marked = false;
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        out.push_back(c);
        if (c == '\\' && (quoted || comment > 0) && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else if (quoted) {
            if (c == '"') quoted = false;
        } else if (comment > 0) {
            if (c == '(') ++comment;
            else if (c == ')') --comment;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (c == '<') {
            size_t j = i + 1;
            while (j < value.size() && (value[j] == ' ' || value[j] == '\t' || value[j] == '\r' || value[j] == '\n')) ++j;
            if (j < value.size() && value[j] == '>') {
                out += "\"\">";
                marked = true;
                i = j;
            }
        }
    }
    if (!marked) return std::nullopt;
    return out;
}

}  // namespace mail
