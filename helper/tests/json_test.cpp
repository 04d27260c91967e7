// The strict reading of request bodies: what is taken, and what is refused with which status.
#include <gtest/gtest.h>

#include <string>

#include "http/json.hpp"

namespace {

// Square brackets alone make valid JSON of an exact depth: nested(2) is "[[]]", so nested(128)
// sits on the limit and nested(129) is one level past it.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Here `length` is a ceiling, not an exact size. With "[]" and 60000 each copy adds 3 bytes, and
// the loop stops at 59998 bytes with 19999 items, since one more would reach 60001.
std::string repeated(const std::string& item, std::size_t length) {
    std::string out = "[";
    while (out.size() + item.size() + 1 < length) out += item + ",";
    // The last comma becomes the closing bracket, so the text does not grow. At least one item
    // must fit, or this would overwrite the opening bracket.
    out.back() = ']';
    return out;
}

}  // namespace

TEST(ParseBody, RefusesWhatIsNotJsonOrIsAmbiguousAndTakesTheRest) {
    struct Case {
        std::string body;
        int status;       // 0: taken
        std::string why;  // a part of the description, when refused
    } cases[] = {
        {R"({"code":"ABCDEFGH"})", 0, ""},
        {nested(128), 0, ""},
        {nested(129), 400, "nesting deeper than 128 levels"},
        {"[" + nested(128) + "]", 400, "nesting deeper than 128"},
        {R"({"a":{"a":1},"b":[{"a":2}]})", 0, ""},  // one name in different objects
        {R"({"code":1e400})", 400, "number overflow"},
        {R"({"code":-1e400})", 400, "number overflow"},
        {R"({"code":1.7e308,"n":18446744073709551616})", 0, ""},  // beyond the integers: a double
        {R"({"code":"X","code":"Y"})", 422, "duplicate field `code`"},
        {R"({"a":{"b":1,"b":2}})", 422, "duplicate field `b`"},
        {"\xEF\xBB\xBF{}", 400, "byte-order mark"},
        {R"({"code":"ABCDEFGH")", 400, "unexpected end of input"},
        {"", 400, "unexpected end of input"},
        {"{} x", 400, "syntax error"},
        {R"("just text")", 0, ""},
        {repeated("1", 2097152), 0, ""},                  // dense but cheap
        {repeated("{\"role\":\"user\",\"content\":\"hi there\"}", 2097152), 0, ""},
        {repeated("[]", 2097152), 400, "too many values"},  // dozens of bytes per 3 of text
        {repeated("{}", 2097152), 400, "too many values"},
        {repeated(nested(127), 2097152), 400, "too many values"},
        {repeated("[]", 60000), 0, ""},  // small bodies of any shape are taken
    };
    for (auto& c : cases) {
        auto parsed = http::parse_body_text(c.body);
        // Some bodies are close to 2 MiB, so a failure prints just their first 60 bytes.
        auto label = c.body.substr(0, 60);
        EXPECT_EQ(parsed.status, c.status) << label << ": " << parsed.why;
        EXPECT_EQ(parsed.value.has_value(), c.status == 0) << label;
        if (c.status) {
            EXPECT_NE(parsed.why.find(c.why), std::string::npos) << label << ": " << parsed.why;
            // The library starts its own messages with this bracketed prefix; the reason given to
            // a client has to come without it.
            EXPECT_FALSE(parsed.why.starts_with("[json.exception")) << parsed.why;
        }
    }
}

TEST(ParseBody, BuildsTheSameValueAsTheLibrary) {
    std::string body = R"({"b":[1,-2,3.5,true,null,"x",{"c":{}}],"a":"long enough to leave the string object","e":[]})";
    auto parsed = http::parse_body_text(body);
    // Fatal on failure, because the lines below dereference the value.
    ASSERT_TRUE(parsed.value);
    EXPECT_EQ(*parsed.value, http::json::parse(body));
    // The library compares 1 and 1.0 as equal, so the written text is compared too: it would show
    // an integer that turned into a double.
    EXPECT_EQ(http::dump(*parsed.value), http::dump(http::json::parse(body)));
}
