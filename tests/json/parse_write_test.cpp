/*
 * Pins down what the JSON reader accepts, the wording and place of its errors, and the exact text
 * the writer produces. parse gives a result holding either a Value or an error message with line
 * and column; the tests compare those messages as text, so a change of wording breaks them. The
 * writer is checked against literal texts and, in several tests, by parsing its output again. No
 * state is shared between the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/value.hpp"

namespace parvel::json {
namespace {

// Success gives a marker text instead of an empty string, so a case that parses against
// expectation fails with a readable difference.
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  if (r.ok()) return "<ok>";
  return r.error();
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(JsonParse, SyntaxFailuresNameTheirPlace) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[\f1]", "expected value at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"[1,\n  2,\n  ]", "trailing comma at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, NestingBudgetAllows127Levels) {
  // The limit counts open containers: 127 brackets pass, and the 128th is refused at its own
  // column, even though the text is well formed.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  std::string objs;
  for (int k = 0; k < 128; ++k) objs += "{\"a\":";
  // Each opening piece is five bytes long, so the 128th brace stands at 127 * 5 + 1 = 636. Objects
  // use the same budget as arrays, and the missing closing braces do not matter because the limit
  // is hit first.
  EXPECT_EQ(parse_error(objs), "recursion limit exceeded at line 1 column 636");
}

// Whole numbers stay integers as long as they fit 64 bits, unsigned from zero up and signed below.
// One past either end, such as 18446744073709551616, turns into a floating point value instead of
// failing. A number too small for a double becomes 0.0, whereas one too large is an error.
TEST(JsonParse, NumberKindsAndValues) {
  auto v = parse("[0, 1, -1, 1.0, -0, 18446744073709551615, 18446744073709551616,"
                 " -9223372036854775808, -9223372036854775809, 1e-400, 2.5E+2]");
  ASSERT_TRUE(v.ok()) << v.error();
  const Array& a = v->as_array();
  EXPECT_TRUE(a[0].is_u64());
  EXPECT_TRUE(a[1].is_u64());
  EXPECT_EQ(a[2], Value(-1));
  EXPECT_TRUE(a[3].is_f64());
  EXPECT_TRUE(a[4].is_f64());
  // Minus zero compares equal to zero, so only the sign bit shows that the sign was kept. That is
  // also why "-0" is read as floating point: an integer could not hold it.
  EXPECT_TRUE(std::signbit(a[4].as_f64()));
  EXPECT_EQ(a[5].as_u64(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(a[6].is_f64());
  EXPECT_EQ(a[7].as_i64(), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(a[8].is_f64());
  EXPECT_EQ(a[9].as_f64(), 0.0);
  EXPECT_EQ(a[10].as_f64(), 250.0);
}

TEST(JsonParse, StringsAndKeys) {
  auto v = parse(R"({"a":"x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "b":1, "a":2})");
  ASSERT_TRUE(v.ok()) << v.error();
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 2u);
  // The repeated key keeps its first place and the later value.
  EXPECT_EQ(o.members()[0].first, "a");
  EXPECT_EQ(o.members()[0].second, Value(2));
  auto s = parse(R"("x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  EXPECT_EQ(s->as_string(), "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

// Long texts are written in place: every byte comes out as a byte-by-byte
// escape gives it, whether escapes are few, a tenth of the text (an SVG page)
// or all of it (control bytes take six bytes each), and after text already
// written.
TEST(JsonWrite, LongTextsAreEscapedLikeShortOnes) {
  auto escaped = [](const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      const char* named = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\b' ? "\\b" : c == '\t' ? "\\t"
                        : c == '\n' ? "\\n" : c == '\f' ? "\\f" : c == '\r' ? "\\r" : nullptr;
      if (named) {
        out += named;
      } else if (c < 0x20) {
        const char* hex = "0123456789abcdef";
        out += std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  std::string all_bytes;
  // Four rounds of all 256 byte values, so the text holds sequences that are not UTF-8; the writer
  // is expected to copy them as they are.
  for (int i = 0; i < 1024; ++i) all_bytes += static_cast<char>(i % 256);
  std::string page;
  // Multiples of ten give a quote before the test for 777 is reached: 777 gives a line break, but
  // 7770 a quote. The remaining pieces are three bytes long, which shifts the escapes against any
  // fixed block size.
  for (int i = 0; i < 20000; ++i) page += i % 10 == 0 ? "\"" : i % 777 == 0 ? "\n" : "x\xC3\xA9";
  const std::string cases[] = {std::string(255, 'a'), std::string(256, 'a'), std::string(300, '"'),
                               std::string(5000, '\x01'), all_bytes, page, std::string(70000, 'z') + "\\"};
  for (const auto& text : cases) {
    // Text already in the buffer must survive, since write_escaped appends. The three characters
    // are cut off again before the string is parsed on its own.
    std::string out = "[1,";
    write_escaped(out, text);
    EXPECT_TRUE(out == "[1," + escaped(text)) << text.size();
    auto back = parse(out.substr(3));
    // The text of all byte values cannot be read back, because the parser refuses bytes that are
    // not UTF-8. The condition also leaves out the run of 0x01 bytes, whose written form is still
    // compared above.
    if (text.find('\x01') == std::string::npos && text.find('\0') == std::string::npos) {
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_TRUE(back->as_string() == text);
    }
  }
}

// Strings are read and written in blocks of several bytes: wherever the
// quote, an escape, a control byte or a byte that is not UTF-8 falls within or
// across a block, it is found at its own place.
TEST(JsonParse, StringBytesAtEveryPlaceInABlock) {
  for (size_t at = 0; at < 40; ++at) {
    // The length starts at at + 1, so the first round puts the special byte last in the string,
    // directly before the closing quote; later rounds put plain bytes after it.
    for (size_t len = at + 1; len < 42; len += 3) {
      std::string plain(len, 'a');
      // The text ends right after the string or goes on past a block.
      for (const char* tail : {"", "                    "}) {
        std::string escaped = plain;
        // The escape takes two characters in the text but stands for one byte, so the parsed
        // string has its former length.
        escaped.replace(at, 1, "\\n");
        auto e = parse("\"" + escaped + "\"" + tail);
        ASSERT_TRUE(e.ok()) << at << " " << len;
        std::string want = plain;
        want[at] = '\n';
        EXPECT_EQ(e->as_string(), want);

        // The writer finds each byte that needs an escape at its place too.
        EXPECT_EQ(to_string(Value(want)), "\"" + escaped + "\"");
        std::string quoted = plain;
        quoted.replace(at, 1, "\\\"");
        std::string raw = plain;
        raw[at] = '"';
        EXPECT_EQ(to_string(Value(raw)), "\"" + quoted + "\"");

        std::string control = plain;
        control[at] = '\x01';
        std::string control_text = plain;
        control_text.replace(at, 1, "\\u0001");
        EXPECT_EQ(to_string(Value(control)), "\"" + control_text + "\"");
        auto c = parse("\"" + control + "\"" + tail);
        ASSERT_FALSE(c.ok());
        // Columns start at 1 and the opening quote takes the first, so the byte at index 0 is
        // reported at column 2.
        EXPECT_EQ(c.error(), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                 std::to_string(at + 2));

        std::string bad = plain;
        bad[at] = '\xFF';
        auto b = parse("\"" + bad + "\"" + tail);
        ASSERT_FALSE(b.ok()) << at << " " << len;
        // Unlike a control byte, a byte that is not UTF-8 is reported at the closing quote,
        // wherever it stands: with len 5 the quote is column 1, the text columns 2 to 6, and the
        // error column 7.
        EXPECT_EQ(b.error(), "invalid unicode code point at line 1 column " + std::to_string(len + 2));
        // The same byte before an escape further on.
        if (at + 1 < len) {
          std::string both = bad;
          both.replace(len - 1, 1, "\\t");
          auto x = parse("\"" + both + "\"" + tail);
          ASSERT_FALSE(x.ok()) << at << " " << len;
          // Only the kind of error is fixed here, not its column.
          EXPECT_EQ(x.error().rfind("invalid unicode code point", 0), 0u) << x.error();
        }
        std::string good = plain;
        // The two bytes of this character fall on either side of a block edge for some positions,
        // and must still be accepted as one character.
        good.replace(at, 1, "\xC3\xA9");
        auto g = parse("\"" + good + "\"" + tail);
        ASSERT_TRUE(g.ok()) << at << " " << len;
        EXPECT_EQ(g->as_string(), good);
      }
    }
  }
}

TEST(JsonParse, LargeObjectWithRepeatedKeys) {
  std::string text = "{";
  for (int k = 0; k < 100; ++k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  // The loop leaves a comma behind, so this last member also makes the object well formed. It
  // repeats k5 after 100 different keys: the size stays 100, and the new value appears at index 5.
  text += "\"k5\":\"again\"}";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->as_object().size(), 100u);
  EXPECT_EQ(v->as_object().members()[5].second, Value("again"));
}

// Numbers get the shortest digits that read back as the same value in their own type, with ".0"
// added to whole ones in plain form. floats switch to an exponent between 1e12 and 1e13 and
// between 1e-6 and 1e-7; doubles do so between 1e15 and 1e16 and between 1e-5 and 1e-6. JSON has
// no NaN or infinity, so these become null.
TEST(JsonWrite, NumberTexts) {
  struct F32 {
    float v;
    const char* text;
  };
  const F32 f32s[] = {
      {20.0f, "20.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"}, {1.2f, "1.2"}, {1.5f, "1.5"},
      {0.25f, "0.25"}, {123.5f, "123.5"}, {0.05f, "0.05"}, {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"}, {1e-6f, "0.000001"}, {1e-7f, "1e-7"}, {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : f32s) EXPECT_EQ(f32_text(c.v), c.text) << c.text;
  struct F64 {
    double v;
    const char* text;
  };
  const F64 f64s[] = {
      {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1e-5, "0.00001"}, {1e-6, "1e-6"},
      {1e100, "1e+100"}, {-2.5, "-2.5"}, {static_cast<double>(1.2f), "1.2000000476837158"},
      {static_cast<double>(0.78f), "0.7799999713897705"},
      {static_cast<double>(0.2f), "0.20000000298023224"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : f64s) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
  // The value form widens a float as is.
  EXPECT_EQ(to_string(Value(1.2f)), "1.2000000476837158");
}

TEST(JsonWrite, Escaping) {
  std::string out;
  // The slash is written bare although the parser also accepts it escaped, and 0x7F is not treated
  // as a control byte.
  write_escaped(out, "q\" b\\ n\n \x01 \x1b \x7f / \xC3\xA9 \b\f\r\t");
  EXPECT_EQ(out, "\"q\\\" b\\\\ n\\n \\u0001 \\u001b \x7f / \xC3\xA9 \\b\\f\\r\\t\"");
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
  // Members are written in the order they were added, not sorted: x, e, o. The empty array and
  // object are here because the pretty form keeps them on one line.
  Object inner{{"x", Value(Array{Value(1), Value(true)})}, {"e", Value(Array{})}, {"o", Value(Object{})}};
  Value v(Object{{"a", Value(1.0)}, {"b", Value(std::move(inner))}, {"n", Value()}});
  EXPECT_EQ(to_string(v), R"({"a":1.0,"b":{"x":[1,true],"e":[],"o":{}},"n":null})");
  EXPECT_EQ(to_string_pretty(v),
            "{\n"
            "  \"a\": 1.0,\n"
            "  \"b\": {\n"
            "    \"x\": [\n"
            "      1,\n"
            "      true\n"
            "    ],\n"
            "    \"e\": [],\n"
            "    \"o\": {}\n"
            "  },\n"
            "  \"n\": null\n"
            "}");
  // Indentation must not change the meaning: the pretty text parses back to an equal value.
  auto back = parse(to_string_pretty(v));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, v);
}

TEST(JsonWrite, UnexpectedTexts) {
  EXPECT_EQ(unexpected_text(Value()), "null");
  EXPECT_EQ(unexpected_text(Value(true)), "boolean `true`");
  EXPECT_EQ(unexpected_text(Value(5)), "integer `5`");
  EXPECT_EQ(unexpected_text(Value(-1)), "integer `-1`");
  EXPECT_EQ(unexpected_text(Value(50.0)), "floating point `50.0`");
  EXPECT_EQ(unexpected_text(Value(2.5)), "floating point `2.5`");
  // Small numbers are spelled out here, whereas f64_text would use an exponent. Strings are quoted
  // with their escapes, and arrays and objects are named only by kind, without their contents.
  EXPECT_EQ(unexpected_text(Value(1e-7)), "floating point `0.0000001`");
  EXPECT_EQ(unexpected_text(Value("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(unexpected_text(Value::array()), "sequence");
  EXPECT_EQ(unexpected_text(Value::object()), "map");
}

}  // namespace
}  // namespace parvel::json
