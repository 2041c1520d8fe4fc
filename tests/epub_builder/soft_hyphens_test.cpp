// Soft hyphens: the six-letter pass of Kindle pages and the syllable breaks
// of the system's pattern dictionaries.
#include <gtest/gtest.h>

#include "epub_builder/soft_hyphens.hpp"

using namespace parvel::epub_builder;

// Breaks fall after every sixth letter, but only in runs longer than ten: "characters" has 10
// letters and stays whole, "hyphenation" has 11 and becomes 6 + 5. Twelve Cyrillic letters give 6
// + 6, so letters are counted and not bytes, and no break follows the last one. Tags and entities
// pass through untouched, a digit or hyphen starts a new run, and a bare "&" leaves the rest of
// that text alone.
TEST(SoftHyphens, SixLetterPass) {
  const std::pair<const char*, const char*> cases[] = {
      {"Incomprehensibilities", "Incomp&#173;rehens&#173;ibilit&#173;ies"},
      {"hyphenation", "hyphen&#173;ation"},
      {"characters", "characters"},
      {"Extraordinary", "Extrao&#173;rdinar&#173;y"},
      {"", ""},
      {"<p class=\"abcdefghijklmno\">", "<p class=\"abcdefghijklmno\">"},
      {"end hyphenation", "end hyphen&#173;ation"},
      {"\u0434\u043E\u0441\u0442\u043E\u043F\u0440\u0438\u043C\u0435\u0447\u0430",
       "\u0434\u043E\u0441\u0442\u043E\u043F&#173;\u0440\u0438\u043C\u0435\u0447\u0430"},
      {"abcdefg-hijklmn-opqrstu", "abcdefg-hijklmn-opqrstu"},
      {"A & hyphenation", "A & hyphenation"},
      {"&amp;hyphenation x", "&amp;hyphen&#173;ation x"},
      {"<b>hyphenation</b>", "<b>hyphen&#173;ation</b>"},
      {"x1hyphenation", "x1hyphen&#173;ation"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(insert_soft_hyphens_html(in), out) << in;
}

TEST(SoftHyphens, SyllableBreaksFromPatterns) {
  auto en = hyphen_language_for("en-US");
  ASSERT_TRUE(en.has_value()) << "hyphen-en-us is installed by the set-up";
  std::string word = "Hyphenation", out;
  // The function appends to `out` and empties `word`, so a caller can go on collecting letters in
  // the same buffer.
  flush_hyphenated_word(word, out, *en, 6);
  EXPECT_EQ(out, "Hy&#173;phen&#173;ation");
  EXPECT_TRUE(word.empty());
  word = "hyphen";
  out.clear();
  flush_hyphenated_word(word, out, *en, 6);
  EXPECT_EQ(out, "hyphen") << "as long as the minimum: unchanged";
  out.clear();
  // `word` was emptied by the call before, so there is nothing to append.
  flush_hyphenated_word(word, out, *en, 6);
  EXPECT_EQ(out, "");

  // 8-bit dictionaries (German in ISO 8859-1, Russian in KOI8-R) with their own minima.
  auto de = hyphen_language_for("de");
  ASSERT_TRUE(de.has_value());
  EXPECT_NE(de->hyphenate("Silbentrennung").find("&#173;"), std::string::npos) << de->hyphenate("Silbentrennung");
  EXPECT_NE(de->hyphenate("Gr\u00F6\u00DFenordnung").find("&#173;"), std::string::npos);
  auto ru = hyphen_language_for("ru");
  ASSERT_TRUE(ru.has_value());
  const std::string ru_word = "\u0434\u043E\u0441\u0442\u043E\u043F\u0440\u0438\u043C\u0435\u0447\u0430\u0442\u0435\u043B\u044C\u043D\u043E\u0441\u0442\u044C";
  const std::string ru_out = ru->hyphenate(ru_word);
  EXPECT_NE(ru_out.find("&#173;"), std::string::npos) << ru_out;
  std::string joined = ru_out;
  // The entity is six characters long. With the breaks removed the word must be back exactly,
  // which shows that no letter was lost on the way through the dictionary's 8-bit encoding.
  for (size_t at; (at = joined.find("&#173;")) != std::string::npos;) joined.erase(at, 6);
  EXPECT_EQ(joined, ru_word);
  // UTF-8 dictionaries mark breaks per character, not per byte.
  const std::pair<const char*, const char*> utf8_cases[] = {
      {"bg", "\u043C\u0430&#173;\u0442\u0435&#173;\u043C\u0430&#173;\u0442\u0438&#173;\u043A\u0430"},
      {"ca", "co&#173;mu&#173;ni&#173;ca&#173;ci&#173;\u00F3"},  // its own minimum of one letter
  };
  for (auto [lang, expected] : utf8_cases) {
    auto l = hyphen_language_for(lang);
    ASSERT_TRUE(l.has_value()) << lang;
    // The input is the expected text without its breaks, so each case is written down only once.
    std::string plain = expected;
    for (size_t at; (at = plain.find("&#173;")) != std::string::npos;) plain.erase(at, 6);
    EXPECT_EQ(l->hyphenate(plain), expected) << lang;
  }
  // The letters keep their case; a break never falls one letter from an end.
  const std::string up = en->hyphenate("HYPHENATION");
  EXPECT_EQ(up, "HY&#173;PHEN&#173;ATION");
  EXPECT_FALSE(hyphen_language_for("tr").has_value()) << "no Turkish patterns";
  // A tag that looks like a path gives no language, just like one without patterns.
  EXPECT_FALSE(hyphen_language_for("../etc").has_value());
  EXPECT_FALSE(hyphen_language_for("").has_value());
}
