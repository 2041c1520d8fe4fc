// The escapes of user text and style values, and the number form of markup.
#include "typst_engine/markup/escape.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvel::typst_markup;

// Checks the escapes and the number form as plain string functions, with exact pairs of input and
// output and no engine. Many table rows differ from a neighbour by a single detail, such as a
// blank after a marker, and so pin down where a rule starts and stops. The tests share no state
// and can run in any order.
TEST(TypstEscape, StringEscapeDoublesBackslashesThenQuotes) {
  // The backslashes have to be doubled first. If quotes came first, the backslash added for the
  // quote would be doubled as well and the quote would end the string.
  EXPECT_EQ(typst_string_escape("a\\\"b"), "a\\\\\\\"b");
  EXPECT_EQ(typst_string_escape("# [x]\nok"), "# [x]\nok");
  EXPECT_EQ(typst_string_escape(""), "");
}

// Characters such as the dollar sign, the at sign and brackets are escaped wherever they stand.
// Heading, list, term and number markers are escaped at the start of a line, even after blanks,
// and when a blank follows: "= H" changes, while "=x" and "a = b" stay. A line also starts after
// CR LF, U+0085 and U+2028. A pair of slashes needs one backslash to break it up, and a single
// slash needs none.
TEST(TypstEscape, MarkupEscapeCases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"[a]_*", "\\[a\\]\\_\\*"},
      {"plain words, 3.5 and 1.x", "plain words, 3.5 and 1.x"},
      {"\\#", "\\\\\\#"},
      {"Meet @home", "Meet \\@home"},
      {"Price $5 and $6", "Price \\$5 and \\$6"},
      {"a `b` c", "a \\`b\\` c"},
      {"a <b> c", "a \\<b\\> c"},
      {"x ~ y", "x \\~ y"},
      {"A // B", "A \\// B"},
      {"A /* B", "A \\/\\* B"},
      {"a/b", "a/b"},
      {"http://x", "http:\\//x"},
      {"= H", "\\= H"},
      {"== Two", "\\== Two"},
      {"=x", "=x"},
      {"a = b", "a = b"},
      {"- i", "\\- i"},
      {"-i", "-i"},
      {"a - b", "a - b"},
      {"+ plus", "\\+ plus"},
      {"/ Term: x", "\\/ Term: x"},
      {"1. First", "1\\. First"},
      {"12.", "12\\."},
      {"1.5 litres", "1.5 litres"},
      {"  12. Twelve", "  12\\. Twelve"},
      {"\t- tab", "\t\\- tab"},
      {"A\n= B", "A\n\\= B"},
      {"A\r\n- B", "A\r\n\\- B"},
      {"x\u2028- y", "x\u2028\\- y"},
      {"x\u0085= y", "x\u0085\\= y"},
      {"-", "\\-"},
      {"Été — ok", "Été — ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markup_text(c.in), c.out) << c.in;
}

TEST(TypstEscape, ShortContentEscapeIsTheMarkupEscape) {
  EXPECT_EQ(typst_escape("\\#"), "\\\\\\#");
  EXPECT_EQ(typst_escape("a_b*c"), "a\\_b\\*c");
  EXPECT_EQ(typst_escape("Meet @home"), "Meet \\@home");
  // Quotes stay as they are, since they open no string in content.
  EXPECT_EQ(typst_escape("Say \"hi\""), "Say \"hi\"");
}

TEST(TypstEscape, CommentTextHasNoLineBreaks) {
  // Each of these characters ends a line in Typst, and so would end the comment. Each becomes one
  // blank, so the CR LF below gives two.
  EXPECT_EQ(typst_comment_text("a\nb\rc\vd\fe\u0085f\u2028g\u2029h"), "a b c d e f g h");
  EXPECT_EQ(typst_comment_text("A\r\n#read(\"x\")"), "A  #read(\"x\")");
  EXPECT_EQ(typst_comment_text("Chapter – one"), "Chapter – one");
}

TEST(TypstEscape, FamilyTextIsAStringEscape) {
  EXPECT_EQ(typst_family_text("EB Garamond"), "EB Garamond");
  // With both quotes escaped, the comma and the key after them remain part of the family name.
  EXPECT_EQ(typst_family_text("Evil\", x: \"y"), "Evil\\\", x: \\\"y");
}

// Leading hash signs are dropped, and three or six hex digits pass with their letter case kept.
// The other inputs give the fallback, including five or eight digits and a leading blank. Short
// colours are doubled before the alpha is added: abc becomes aabbcc0f, as abc0f would have five
// digits.
TEST(TypstEscape, Colours) {
  struct Case {
    const char* in;
    const char* plain;
    const char* tinted;
  } cases[] = {
      {"#7a3d00", "7a3d00", "7a3d000f"},
      {"##7A3D00", "7A3D00", "7A3D000f"},
      {"fff", "fff", "ffffff0f"},
      {"#abc", "abc", "aabbcc0f"},
      {"", "FFFFFF", "FFFFFF0f"},
      {"#", "FFFFFF", "FFFFFF0f"},
      {"12345", "FFFFFF", "FFFFFF0f"},
      {"#ffffff7f", "FFFFFF", "FFFFFF0f"},
      {"gggggg", "FFFFFF", "FFFFFF0f"},
      {" #fff", "FFFFFF", "FFFFFF0f"},
      {"\") + read(\"/etc/hostname\") + rgb(\"", "FFFFFF", "FFFFFF0f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typst_colour_hex(c.in, kWhiteHex), c.plain) << c.in;
    EXPECT_EQ(typst_colour_hex_alpha(c.in, "0f", kWhiteHex), c.tinted) << c.in;
  }
  EXPECT_EQ(typst_colour_hex("", kBlackHex), "000000");
}

// Without a count of places the number is written in its shortest form and without an exponent, so
// 1e-7f gives 0.0000001. NaN becomes 0, because its name is no number in markup. With a count,
// zeros fill up the places.
TEST(TypstEscape, NumbersShortestAndFixed) {
  EXPECT_EQ(typst_number(1.0f), "1");
  EXPECT_EQ(typst_number(0.8f), "0.8");
  EXPECT_EQ(typst_number(6.125f), "6.125");
  EXPECT_EQ(typst_number(0.5f), "0.5");
  EXPECT_EQ(typst_number(1e-7f), "0.0000001");
  EXPECT_EQ(typst_number(3e10f), "30000000000");
  EXPECT_EQ(typst_number(NAN), "0");
  EXPECT_EQ(typst_number(0.0f), "0");
  EXPECT_EQ(typst_number(100.0f), "100");
  EXPECT_EQ(typst_number(-2.5f), "-2.5");
  EXPECT_EQ(typst_number(0.05f), "0.05");
  EXPECT_EQ(typst_number(1.1f), "1.1");
  EXPECT_EQ(typst_number(1.0f, 2), "1.00");
  EXPECT_EQ(typst_number(0.4f, 3), "0.400");
  // The float difference is about 0.39999998, so the last place has to be rounded and not cut off.
  EXPECT_EQ(typst_number(1.4f - 1.0f, 3), "0.400");
  EXPECT_EQ(typst_number(1.5f * 20.0f, 1), "30.0");
  // The 32-bit value decides: 0.15f is just above 0.15.
  EXPECT_EQ(typst_number(0.15f, 1), "0.2");
  EXPECT_EQ(typst_number(35.0f / 100.0f, 2), "0.35");
}
