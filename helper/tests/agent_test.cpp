// The Assistant's reading of model replies and what it tells the model of a result.
#include <gtest/gtest.h>

#include "agent/text_calls.hpp"
#include "agent/tool.hpp"
#include "http/json.hpp"

using nlohmann::json;

TEST(Shorten, GivesAnErrorTextElseTheCompactJson) {
    struct Case {
        json in;
        std::string want;
    } cases[] = {
        {{{"error", 5}}, R"({"error":5})"},
        {{{"error", "x"}, {"path", "~"}}, "x"},
        {"a string", R"("a string")"},
        {{{"b", 1}, {"a", {1, 2}}}, R"({"a":[1,2],"b":1})"},
        {nullptr, "null"},
    };
    for (auto& c : cases) EXPECT_EQ(agent::shorten(c.in), c.want) << c.in;
}

TEST(Shorten, CutsAt12000BytesOnACharacterBoundary) {
    const std::string ending = "\u2026 (cut at 12000 characters)";
    std::string exact(12000, 'a');
    EXPECT_EQ(agent::shorten({{"error", exact}}), exact);
    EXPECT_EQ(agent::shorten({{"error", exact + "b"}}), exact + ending);
    // A two-byte character that would cross byte 12,000 is left out whole.
    std::string crossing = std::string(11999, 'a') + "\xc3\xa9" + "tail";
    EXPECT_EQ(agent::shorten({{"error", crossing}}), std::string(11999, 'a') + ending);
    // A string result counts its quotes.
    EXPECT_EQ(agent::shorten(std::string(11998, 'q')), "\"" + std::string(11998, 'q') + "\"");
    EXPECT_EQ(agent::shorten(std::string(11999, 'q')), "\"" + std::string(11999, 'q') + ending);
}

TEST(CallsInText, ReadsWholeLinesOfKnownToolsOnly) {
    auto fn = [](const char* name, json args) { return json{{"function", {{"arguments", args}, {"name", name}}}}; };
    struct Case {
        const char* text;
        json want;
    } cases[] = {
        {"```json\n{\"arguments\": {\"path\": \"~\"}, \"name\": \"list_files\"}\n```", {fn("list_files", {{"path", "~"}})}},
        {"```json```json\n{\"name\": \"desktop_status\"}```", {fn("desktop_status", json::object())}},
        {"```\r\n{\"name\":\"read_file\",\"arguments\":{\"path\":\"~/a\"}}\r\n\r\n{\"name\":\"list_files\",\"arguments\":[1]}\r\n```",
         {fn("read_file", {{"path", "~/a"}}), fn("list_files", json::object())}},
        {"  {\"name\": \"show_message\", \"arguments\": {\"text\": \"hi\"}}  ", {fn("show_message", {{"text", "hi"}})}},
        {"{\"name\": \"list_files\"}\nI listed it.", json::array()},           // one line of prose
        {"{\"name\": \"rm_rf\"}", json::array()},                              // an unknown tool
        {"[{\"name\": \"list_files\"}]", json::array()},                       // not an object
        {"{\"name\": 7}", json::array()},
        {"{\"name\": \"list_files\"} {\"name\": \"list_files\"}", json::array()},  // two values on a line
        {"", json::array()},
        {"```json\n```", json::array()},
    };
    for (auto& c : cases) EXPECT_EQ(agent::calls_in_text(c.text), c.want) << c.text;
}

TEST(SaysNextStep, LooksForAnAnnouncementAtTheEnd) {
    std::string filler(200, 'x');
    struct Case {
        std::string text;
        bool want;
    } cases[] = {
        {"I'll list your home folder.", true},
        {"LET ME check that file", true},
        {"Next, I open it.", true},
        {"Voy a leer el archivo.", true},
        {"Shall I list the folder? I'll wait?", false},   // ends with a question
        {"I'll do it, ok?  \n", false},
        {"I\u2019ll list it.", false},                      // a typographic apostrophe
        {"I'll list it. " + filler, false},                 // before the last 160 characters
        {filler.substr(0, 140) + " now i go", true},        // inside them
        {"Here is the answer.", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(agent::says_next_step(c.text), c.want) << c.text;
}

TEST(Approval, OnlyWritesAndTerminalLinesAsk) {
    for (const char* name : {"write_file", "terminal_type"}) EXPECT_TRUE(agent::needs_approval(name)) << name;
    for (const char* name : {"read_file", "open_app", "list_files", "desktop_status", "show_message", "", "Write_file"})
        EXPECT_FALSE(agent::needs_approval(name)) << name;
}
