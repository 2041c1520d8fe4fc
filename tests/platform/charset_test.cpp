// Decoding reply bodies by their declared character set.
#include <gtest/gtest.h>

#include "platform/unicode.hpp"

using parvel::platform::decode_charset;

TEST(DecodeCharset, KnownSetsUnknownSetsAndBrokenBytes) {
  EXPECT_EQ(decode_charset("caf\xC3\xA9", "UTF-8"), "caf\xC3\xA9");
  EXPECT_EQ(decode_charset("a\xFF" "b", "utf8"), "a\xEF\xBF\xBD" "b");  // repaired, not refused
  EXPECT_EQ(decode_charset("caf\xE9", "ISO-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(decode_charset("\x93quoted\x94", "windows-1252"), "\xE2\x80\x9Cquoted\xE2\x80\x9D");
  EXPECT_EQ(decode_charset("", "latin1"), "");
  EXPECT_FALSE(decode_charset("abc", "no-such-charset").has_value());
  EXPECT_FALSE(decode_charset("abc", "").has_value());
  EXPECT_FALSE(decode_charset("abc", std::string_view("utf-8\0x", 7)).has_value());
}
