// Records read from JSON: an object, or an array of the fields in their declared order,
// mean the same, and an array that does not fit is refused as clearly as an object.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "agent/answer.hpp"
#include "agent/chat.hpp"
#include "ai/chat.hpp"
#include "ai/key.hpp"
#include "chats/routes.hpp"
#include "core/pairing.hpp"
#include "files/routes.hpp"
#include "http/json.hpp"
#include "isolated/routes.hpp"
#include "mail/routes.hpp"
#include "mcp/desk.hpp"
#include "models/name.hpp"
#include "tools/tools.hpp"
#include "wrap/launcher.hpp"

namespace {

using http::json;

struct Item {
    std::string role, content;
    static bool read(http::Fields& f, Item& r) { return f.req("role", r.role) && f.req("content", r.content); }
};

struct Note {
    std::uint16_t n = 0;
    std::string s;
    std::vector<Item> items;
    std::optional<bool> b;
    static bool read(http::Fields& f, Note& r) {
        return f.req("n", r.n) && f.req("s", r.s) && f.req("items", r.items) && f.opt("b", r.b);
    }
};

// A record whose array form must hold every place, null for an optional value left out.
struct Whole {
    std::string a;
    std::optional<bool> x;
    static bool read(http::Fields& f, Whole& r) { return f.req("a", r.a) && f.nullable("x", r.x); }
};

json shown(const Note& r) {
    json items = json::array();
    for (auto& i : r.items) items.push_back({i.role, i.content});
    return {{"n", r.n}, {"s", r.s}, {"items", items}, {"b", r.b ? json(*r.b) : json()}};
}
json shown(const Whole& r) { return {{"a", r.a}, {"x", r.x ? json(*r.x) : json()}}; }

// The record read from the text, shown as JSON, or the refusal's description.
template <class R>
std::string read_text(const std::string& text) {
    R record{};
    std::string why;
    if (!http::read_record(json::parse(text), record, why)) return "refused: " + why;
    return shown(record).dump();
}

}  // namespace

TEST(Records, AnArrayOfTheFieldsInOrderReadsAsTheObjectAndMisfitsAreRefused) {
    const std::string object = R"({"b":true,"items":[{"content":"hi","role":"user"}],"n":7,"s":"x"})";
    const std::string same = read_text<Note>(object);
    ASSERT_EQ(same.rfind("refused", 0), std::string::npos) << same;
    struct Case {
        std::string body;
        std::string want;  // a read record as JSON, or the refusal's description
    } cases[] = {
        // The same record, in either form, nested records in either form too.
        {R"([7,"x",[["user","hi"]],true])", same},
        {R"([7,"x",[{"role":"user","content":"hi"}],true])", same},
        {R"({"n":7,"s":"x","items":[["user","hi"]],"b":true})", same},
        // Optional fields: missing at the end of the array, or null, are empty.
        {R"([7,"x",[]])", R"({"b":null,"items":[],"n":7,"s":"x"})"},
        {R"([7,"x",[],null])", R"({"b":null,"items":[],"n":7,"s":"x"})"},
        // Too few elements for the fields it must hold, too many for the record.
        {"[]", "refused: invalid length 0, expected struct Note with 4 elements"},
        {"[7]", "refused: invalid length 1, expected struct Note with 4 elements"},
        {R"([7,"x",[],true,1])", "refused: invalid length 5, expected struct Note with 4 elements"},
        // Wrong types, with the words of the object form.
        {R"(["7","x",[]])", "refused: n: invalid type: string, expected an integer"},
        {R"({"n":"7","s":"x","items":[]})", "refused: n: invalid type: string, expected an integer"},
        {R"([null,"x",[]])", "refused: n: invalid type: null, expected an integer"},
        {R"([70000,"x",[]])", "refused: n: invalid value: integer 70000, out of range"},
        {R"([7,"x",[],"yes"])", "refused: b: invalid type: string, expected a boolean"},
        {R"([7,"x","hi"])", "refused: items: invalid type: string, expected a sequence"},
        {R"("x")", "refused: invalid type: string, expected an object"},
        // A nested record that does not fit names its place in the list.
        {R"([7,"x",[["user","hi"],["user"]]])", "refused: items[1]: invalid length 1, expected struct Item with 2 elements"},
        {R"([7,"x",[["user","hi","more"]]])", "refused: items[0]: invalid length 3, expected struct Item with 2 elements"},
        {R"([7,"x",[["user",5]]])", "refused: items[0]: content: invalid type: integer, expected a string"},
        {R"([7,"x",[{"role":"user"}]])", "refused: items[0]: content: missing field"},
        {R"([7,"x",["hi"]])", "refused: items[0]: invalid type: string, expected an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text<Note>(c.body), c.want) << c.body;
}

TEST(Records, AnOptionalValueThatMustHoldItsPlaceInAnArray) {
    struct Case {
        std::string body, want;
    } cases[] = {
        {R"({"a":"y"})", R"({"a":"y","x":null})"},
        {R"({"a":"y","x":null})", R"({"a":"y","x":null})"},
        {R"(["y",null])", R"({"a":"y","x":null})"},
        {R"(["y",false])", R"({"a":"y","x":false})"},
        {R"(["y"])", "refused: invalid length 1, expected struct Whole with 2 elements"},
        {R"(["y",true,1])", "refused: invalid length 3, expected struct Whole with 2 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text<Whole>(c.body), c.want) << c.body;
}

// Every request record of the helper, given as an object with its keys in their declared
// order and as the array of those values, reads the same both ways: so each record asks
// for its fields in that order.
namespace {

template <class R>
void same_both_ways(const char* text, std::function<json(const R&)> show) {
    auto object = nlohmann::ordered_json::parse(text);
    auto array = nlohmann::ordered_json::array();
    for (auto& [key, value] : object.items()) array.push_back(value);
    R from_object{}, from_array{};
    std::string why;
    ASSERT_TRUE(http::read_record(json::parse(object.dump()), from_object, why)) << text << ": " << why;
    ASSERT_TRUE(http::read_record(json::parse(array.dump()), from_array, why)) << array.dump() << ": " << why;
    EXPECT_EQ(show(from_array), show(from_object)) << text;
    // One element more than the record has fields is refused.
    array.push_back(1);
    EXPECT_FALSE(http::read_record(json::parse(array.dump()), from_array, why)) << array.dump();
    EXPECT_NE(why.find("invalid length"), std::string::npos) << why;
}

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(); }
json opt(const std::optional<bool>& v) { return v ? json(*v) : json(); }
json msgs(const std::vector<ai::ChatMsg>& list) {
    json out = json::array();
    for (auto& m : list) out.push_back({m.role, m.content});
    return out;
}

}  // namespace

TEST(Records, EveryRequestRecordReadsItsArrayFormInTheDeclaredOrder) {
    same_both_ways<core::PairBody>(R"({"code":"ABCDEFGH"})", [](auto& r) { return json(r.code); });
    same_both_ways<files::WriteBody>(R"({"path":"~/a","text":"b"})",
                                     [](auto& r) { return json({r.path, r.text}); });
    same_both_ways<ai::ChatBody>(R"({"model":"ollama:m","messages":[{"role":"user","content":"hi"}]})",
                                 [](auto& r) { return json({r.model, msgs(r.messages)}); });
    same_both_ways<agent::Body>(R"({"model":"ollama:m","messages":[["user","hi"]]})",
                                [](auto& r) { return json({r.model, msgs(r.messages)}); });
    same_both_ways<ai::KeyBody>(R"({"key":"k"})", [](auto& r) { return json(r.key); });
    same_both_ways<mcp::Reply>(R"({"id":3,"result":{"a":1},"error":"e"})", [](auto& r) {
        return json({r.id, r.result ? *r.result : json(), opt(r.error)});
    });
    same_both_ways<agent::Answer>(R"({"id":4,"yes":true})", [](auto& r) { return json({r.id, r.yes}); });
    same_both_ways<mail::NewAccount>(
        R"({"name":"n","email":"e","user":"u","password":"p","imap_host":"ih","imap_port":993,
            "imap_security":"tls","smtp_host":"sh","smtp_port":465,"smtp_security":"tls","provider":"pr"})",
        [](auto& r) {
            return json({r.name, r.email, opt(r.user), r.password, r.imap_host, r.imap_port, r.imap_security,
                         r.smtp_host, r.smtp_port, r.smtp_security, opt(r.provider)});
        });
    same_both_ways<mail::Id>(R"({"id":"a"})", [](auto& r) { return json(r.id); });
    same_both_ways<mail::FlagBody>(R"({"acct":"a","folder":"INBOX","uid":9,"seen":true,"flagged":false})",
                                   [](auto& r) { return json({r.acct, r.folder, r.uid, opt(r.seen), opt(r.flagged)}); });
    same_both_ways<mail::SendBody>(R"({"acct":"a","to":"t","cc":"c","subject":"s","text":"x","in_reply_to":"i"})",
                                   [](auto& r) {
                                       return json({r.acct, r.to, opt(r.cc), r.subject, r.text, opt(r.in_reply_to)});
                                   });
    same_both_ways<wrap::Open>(R"({"id":"w"})", [](auto& r) { return json(r.id); });
    same_both_ways<models::Name>(R"({"name":"qwen3:4b"})", [](auto& r) { return json(r.name); });
    same_both_ways<tools::Open>(R"({"id":"t"})", [](auto& r) { return json(r.id); });
    same_both_ways<chats::SaveBody>(R"({"id":"abcdefgh","title":"t","model":"m","messages":[["user","hi"]]})",
                                    [](auto& r) { return json({r.id, r.title, r.model, msgs(r.messages)}); });
    same_both_ways<chats::IdBody>(R"({"id":"abcdefgh"})", [](auto& r) { return json(r.id); });
    same_both_ways<isolated::Act>(R"({"action":"prefs","start":"isolated"})",
                                  [](auto& r) { return json({r.action, opt(r.start)}); });
}

TEST(Records, RefusalsNameTheRecord) {
    std::string why;
    models::Name name;
    EXPECT_FALSE(http::read_record(json::array(), name, why));
    EXPECT_EQ(why, "invalid length 0, expected struct Name with 1 element");
    mail::FlagBody flag;
    EXPECT_FALSE(http::read_record(json::parse(R"(["a","INBOX",1])"), flag, why));
    EXPECT_EQ(why, "invalid length 3, expected struct FlagBody with 5 elements");
    mail::SendBody send;
    EXPECT_FALSE(http::read_record(json::parse(R"(["a","t",null,"s"])"), send, why));
    EXPECT_EQ(why, "invalid length 4, expected struct SendBody with 6 elements");
    EXPECT_TRUE(http::read_record(json::parse(R"(["a","t",null,"s","x"])"), send, why)) << why;
}
