/*
 * Unit tests pin the exact output of quote() and Writer in pretty and compact form, and check that
 * Writer output parses back. They contrast parse with parseFirst on trailing data, and cover
 * member's case folding and null handling, each getter's error text and checkObject. The expected
 * strings are literals, so any change to escaping, spacing or message wording fails here.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::json {
namespace {

// Each case pairs raw input with the exact expected literal; raw strings keep the expected
// backslashes readable.
TEST(JsonQuote, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nfeed\rret\ttab", R"("line\nfeed\rret\ttab")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"tok&en", R"("tok\u0026en")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      // Valid multi-byte text stays as it is.
      {"gr\u00fc\u00dfe \u65e5\u672c \U0001F600", "\"gr\u00fc\u00dfe \u65e5\u672c \U0001F600\""},
      // Invalid UTF-8: one replacement character per offending byte.
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},                         // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},               // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},     // UTF-16 surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xe2\x82" "x", R"("\ufffd\ufffdx")"},
  };
  // Streaming c.in shows the raw input in a failure message.
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << "input: " << c.in;
}

// Writes {"name": ..., "empty_obj": {}, "empty_arr": [], "list": [1, true, null, {"k": "v"}],
// "nested": {"inner": []}}.
std::string sample(bool pretty) {
  // The builder covers empty containers, a nested object inside an array and a key followed
  // directly by an array, which are the spots where separators and indentation are easiest to get
  // wrong.
  Writer w(pretty);
  w.beginObject();
  w.key("name").string("x<y");
  w.key("empty_obj").beginObject().endObject();
  w.key("empty_arr").beginArray().endArray();
  // beginArray opens a Level with no key, and each of the next values after the first is preceded
  // by a comma.
  w.key("list").beginArray().integer(-1).boolean(true).null();
  // Inside the array, beginObject is a plain value, so it takes a comma and its own line.
  w.beginObject().key("k").string("v").endObject();
  w.endArray();
  w.key("nested").beginObject().key("inner").beginArray().endArray().endObject();
  w.endObject();
  return w.take();
}

TEST(JsonWriter, PrettyAndCompactForms) {
  // Indent grows by two spaces per level, and the empty containers stay on one line.
  EXPECT_EQ(sample(true),
            "{\n"
            "  \"name\": \"x\\u003cy\",\n"
            "  \"empty_obj\": {},\n"
            "  \"empty_arr\": [],\n"
            "  \"list\": [\n"
            "    -1,\n"
            "    true,\n"
            "    null,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"inner\": []\n"
            "  }\n"
            "}");
  // Compact output has no spaces, not even after colons.
  EXPECT_EQ(sample(false),
            R"({"name":"x\u003cy","empty_obj":{},"empty_arr":[],"list":[-1,true,null,{"k":"v"}],)"
            R"("nested":{"inner":[]}})");
}

TEST(JsonWriter, TopLevelValuesAndEscapedKeys) {
  // Top-level values need no open container, because beforeValue writes nothing when the stack is
  // empty.
  EXPECT_EQ(Writer().beginObject().endObject().str(), "{}");
  EXPECT_EQ(Writer().beginArray().endArray().str(), "[]");
  EXPECT_EQ(Writer().string("a&b").str(), R"("a\u0026b")");
  // INT64_MIN checks the full signed range through std::to_string; keys go through the same
  // escaping as values.
  EXPECT_EQ(Writer(false).beginObject().key("a\"<").integer(INT64_MIN).endObject().str(),
            R"({"a\"\u003c":-9223372036854775808})");
}

TEST(JsonWriter, OutputReadsBack) {
  auto v = parse(sample(true));
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ((*v)["name"], "x<y");
  EXPECT_EQ((*v)["list"][3]["k"], "v");
  std::string odd = "\xff\u2028&\x01";
  auto back = parse(quote(odd));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->get<std::string>(), "\ufffd\u2028&\x01");
}

// wholeOk and firstOk differ only where valid JSON is followed by other text.
TEST(JsonParse, WholeDocumentVersusFirstValue) {
  struct Case {
    std::string text;
    bool wholeOk;
    bool firstOk;
  } cases[] = {
      {R"({"a":1})", true, true},
      {" \n\t{\"a\":1}\r\n ", true, true},
      {"null", true, true},
      {R"({"a":1} x)", false, true},
      {R"({"a":1}{"b":2})", false, true},
      {"", false, false},
      {"   ", false, false},
      {R"({"a":)", false, false},
      {"{'a':1}", false, false},
      {"{\"a\":1} // note", false, true},
  };
  for (const auto& c : cases) {
    auto whole = parse(c.text);
    EXPECT_EQ(whole.has_value(), c.wholeOk) << "parse: " << c.text;
    auto first = parseFirst(c.text);
    EXPECT_EQ(first.has_value(), c.firstOk) << "parseFirst: " << c.text;
    // When the whole document parses, parseFirst must give the same value.
    if (whole) {
      EXPECT_EQ(*whole, *first);
    }
  }
  // The reason is readable, without the library's exception tag.
  auto err = parse("");
  // Empty input fails in both parsers with a known reason.
  ASSERT_FALSE(err.has_value());
  // reasonOf must have stripped the library tag.
  EXPECT_EQ(err.error().message.find("[json.exception"), std::string::npos);
  EXPECT_NE(err.error().message.find("unexpected end of input"), std::string::npos)
      << err.error().message;
}

// The document holds keys that differ only by case, plus nulls, to test lookup precedence.
TEST(JsonMember, CaseInsensitiveExactWinsNullAbsent) {
  auto doc = parse(R"({"Token":"folded","token":"exact","NAME":"upper","gone":null,)"
                   R"("Gone2":null,"gone2":"x"})");
  ASSERT_TRUE(doc.has_value());
  std::string s;
  ASSERT_TRUE(getString(*doc, "token", s));
  EXPECT_EQ(s, "exact");
  ASSERT_TRUE(getString(*doc, "name", s));
  EXPECT_EQ(s, "upper");
  // With no exact match the result depends on which folded key the scan meets first, so either
  // value is accepted.
  ASSERT_TRUE(getString(*doc, "TOKEN", s));  // no exact match: a folded one
  EXPECT_TRUE(s == "folded" || s == "exact") << s;

  // A sentinel shows that absent and null members do not overwrite the target.
  s = "kept";
  ASSERT_TRUE(getString(*doc, "gone", s));
  EXPECT_EQ(s, "kept");
  ASSERT_TRUE(getString(*doc, "missing", s));
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(member(*doc, "gone"), nullptr);
  // An exact null shadows a folded match: the exact key wins and reads as absent.
  ASSERT_TRUE(getString(*doc, "Gone2", s));
  EXPECT_EQ(s, "kept");

  std::optional<std::string> opt;
  ASSERT_TRUE(getString(*doc, "gone", opt));
  EXPECT_FALSE(opt.has_value());
  // The optional overload tells an empty string from an absent one.
  auto empty = parse(R"({"last":""})");
  ASSERT_TRUE(getString(*empty, "last", opt));
  EXPECT_EQ(opt, std::optional<std::string>(""));
}

TEST(JsonGetters, WrongTypesAreRejected) {
  // "big" is UINT64_MAX, which nlohmann stores as unsigned and which does not fit int64.
  auto doc = parse(R"({"s":"x","n":5,"big":18446744073709551615,"f":1.5,"b":true,)"
                   R"("o":{},"a":[]})");
  ASSERT_TRUE(doc.has_value());
  std::string s;
  std::int64_t n = 0;
  bool b = false;

  ASSERT_TRUE(getInt(*doc, "n", n));
  EXPECT_EQ(n, 5);
  ASSERT_TRUE(getBool(*doc, "b", b));
  EXPECT_TRUE(b);

  // Every failing call runs while the array is built, and none of them may change s or n.
  struct Case {
    Status got;
    std::string want;
  } cases[] = {
      {getString(*doc, "n", s), "json: cannot unmarshal number into field n of type string"},
      {getString(*doc, "b", s), "json: cannot unmarshal bool into field b of type string"},
      {getString(*doc, "o", s), "json: cannot unmarshal object into field o of type string"},
      {getString(*doc, "A", s), "json: cannot unmarshal array into field A of type string"},
      {getInt(*doc, "s", n), "json: cannot unmarshal string into field s of type int64"},
      {getInt(*doc, "f", n), "json: cannot unmarshal number 1.5 into field f of type int64"},
      {getInt(*doc, "big", n),
       "json: cannot unmarshal number 18446744073709551615 into field big of type int64"},
      {getBool(*doc, "s", b), "json: cannot unmarshal string into field s of type bool"},
  };
  for (const auto& c : cases) {
    // ASSERT stops at the first unexpected success, so error() is never read from a value.
    ASSERT_FALSE(c.got.has_value()) << c.want;
    EXPECT_EQ(c.got.error().message, c.want);
  }
  // s was never set and n still holds the earlier 5.
  EXPECT_EQ(s, "");  // failed reads leave the target alone
  EXPECT_EQ(n, 5);

  // "O" matches "o" only by folding, so this goes through member's case-insensitive scan.
  auto obj = getObject(*doc, "O");
  ASSERT_TRUE(obj.has_value());
  EXPECT_TRUE((*obj)->is_object());
  EXPECT_EQ(getObject(*doc, "a").error().message,
            "json: cannot unmarshal array into field a of type object");
  // Absent gives a successful nullptr, not an error.
  EXPECT_EQ(*getArray(*doc, "missing"), nullptr);
  EXPECT_FALSE(getArray(*doc, "o").has_value());
}

// Only object or null passes; the message ends with the caller's what.
TEST(JsonCheckObject, OnlyObjectOrNull) {
  EXPECT_TRUE(checkObject(*parse("{}"), "record"));
  EXPECT_TRUE(checkObject(*parse("null"), "record"));
  EXPECT_EQ(checkObject(*parse("[1]"), "record").error().message,
            "json: cannot unmarshal array into record");
  EXPECT_EQ(checkObject(*parse("\"x\""), "record").error().message,
            "json: cannot unmarshal string into record");
}

}  // namespace
}  // namespace korvane::json
