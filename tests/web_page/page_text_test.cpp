// The visible-text count of a fetched page and the decoding of its body by
// the declared character set.
#include <gtest/gtest.h>

#include "web_page/page_fetch.hpp"

namespace {

using namespace parvel::web_page;

// Checks how much visible text a page is counted to have and how its raw bytes become UTF-8. Both
// tests run tables of cases through count_visible_text or through charset_label followed by
// decode_page_body. A last check makes sure that no known label lacks a decoder.
TEST(VisibleText, CountsTextOutsideTagsAndSkippedElements) {
  struct Case {
    std::string text;
    uint64_t count;
  };
  // Characters are counted, not bytes, and a run of blanks counts once even across tags: Hello,
  // one blank and world make 5 + 1 + 5 = 11. Leading blanks count nothing. A comment ends at its
  // first >, so "<!-- a > b -->c" leaves "b -->c", which is 6.
  const std::vector<Case> cases = {
      {"<p>Hello</p>  <p>world</p>", 11},
      {"a <b> c", 3},
      {"   a", 1},
      {"a   ", 2},
      {"<SCRIPT>x</Script>yz", 2},
      {"<scripts>ab", 2},
      {"ab<script>x", 2},
      {"ab<script", 2},
      {"<title>My page</title>", 0},
      {"<!-- a > b -->c", 6},
      {"x<style type=\"t\">p{}</style >y", 2},
      {"x<noscript>n</noscript>y<template>t</template>z", 3},
      {"x<script>a</script", 1},
      {"caf\xC3\xA9 \xE6\x97\xA5", 6},
      {"&amp;", 5},
      {"a<b", 1},
      {"\t\n\f\r a \t b", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(count_visible_text(c.text), c.count) << c.text;
}

TEST(PageBody, TheCharsetOfTheContentTypeDecidesUnlessAByteOrderMarkIsThere) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  const std::string sjis = "\x93\xfa\x96\x7b";  // 日本 in Shift_JIS
  // Cases with zero bytes give an explicit length, since a plain literal would stop at the first
  // zero. Some literals are split because a hex escape would otherwise swallow a following letter
  // such as a.
  const std::vector<Case> cases = {
      {"text/html; charset=Shift_JIS", sjis, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"text/html;charset=\"shift_jis\"", sjis, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"text/html; charset= sjis ", sjis, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"text/html; charset=latin1", "caf\xE9", "caf\xC3\xA9"},
      {"text/html; charset=iso-8859-1", "\x80", "\xE2\x82\xAC"},  // windows-1252
      {"text/html; charset=koi8-r", "\xC1", "\xD0\xB0"},
      {"text/html; charset=euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
      {"text/html; charset=gb2312", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"text/html; charset=big5", "\xA4\xA4", "\xE4\xB8\xAD"},
      {"text/html; charset=euc-jp", "\xC6\xFC", "\xE6\x97\xA5"},
      {"text/html; charset=windows-1251", "\xE0", "\xD0\xB0"},
      {"text/html; charset=iso-8859-16", "\xA1", "\xC4\x84"},
      {"text/html; charset=x-mac-cyrillic", "\x80", "\xD0\x90"},
      {"text/html; charset=iso-2022-kr", "abc", "\xEF\xBF\xBD"},  // the replacement encoding
      {"text/html; charset=x-user-defined", "a\x80", "a\xEF\x9E\x80"},
      {"text/html; charset=klingon", "caf\xE9", "caf\xEF\xBF\xBD"},
      {"text/html", "caf\xC3\xA9", "caf\xC3\xA9"},
      {std::nullopt, "caf\xE9", "caf\xEF\xBF\xBD"},
      {"text/html; charset=utf-8", std::string("\xFF\xFE" "a\0b\0", 6), "ab"},
      {"text/html; charset=shift_jis", "\xEF\xBB\xBF" "ok", "ok"},
      {"text/html; charset=utf-8", std::string("\xFE\xFF\0a", 4), "a"},
      {"text/html; charset=utf-16le", std::string("a\0\0\xD8", 4), "a\xEF\xBF\xBD"},
      // Not a media type, or not plain ASCII: the label is ignored.
      {"html; charset=latin1", "caf\xE9", "caf\xEF\xBF\xBD"},
      {"text/html; charset=latin1; x", "caf\xE9", "caf\xEF\xBF\xBD"},
      {"text/html; charset=latin1\x01", "caf\xE9", "caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // A missing type and a rejected one both end as no label. The body is then read as UTF-8,
    // where a lone E9 byte becomes the replacement character.
    const auto label = c.content_type ? charset_label(*c.content_type) : std::nullopt;
    EXPECT_EQ(decode_page_body(c.body, label), c.text) << c.content_type.value_or("(none)");
  }
}

// Comparing with an empty list, not a flag, makes a failure print the labels concerned.
TEST(PageBody, EveryLabelOfTheTableHasItsDecoder) { EXPECT_EQ(labels_without_decoder(), std::vector<std::string>{}); }

}  // namespace
