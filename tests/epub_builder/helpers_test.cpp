// The small text pieces of the EPUB pages: escapes, URL schemes, number
// words, media types, entities, line estimates, the small-caps lead-in and
// the page head.
#include <gtest/gtest.h>

#include "epub_builder/text_helpers.hpp"
#include "rtl/direction.hpp"
#include "tiptap/model.hpp"

using namespace parvel;
using namespace parvel::epub_builder;

TEST(EpubTextHelpers, EscapesMarkupCharactersOnce) {
  EXPECT_EQ(xml_escape("a<b & \"c\" 'd'"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;");
  // Existing entities aren't recognised, so text must be escaped exactly once; a second pass would
  // show readers a literal &amp;.
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("x > y"), "x &gt; y");
}

// The literal in the first check is split before the d because \x1fd would be read as a single
// escape.
TEST(EpubTextHelpers, EscapeDropsCharactersXmlCannotCarry) {
  // Tab, line feed and carriage return stay; other C0 controls, U+FFFE and
  // U+FFFF go; neighbouring characters (U+FFFD, U+FEFF) stay.
  EXPECT_EQ(xml_escape("a\vb\fc\x01\x1f" "d"), "abcd");
  // The length is given because the string holds a zero byte, at which a plain literal would end.
  EXPECT_EQ(xml_escape(std::string("t\tn\nr\r\0z", 8)), "t\tn\nr\rz");
  EXPECT_EQ(xml_escape("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");
  // U+FFFD shares its first two bytes with the dropped U+FFFE and U+FFFF, so a filter has to look
  // at the third byte as well.
  EXPECT_EQ(xml_escape("\xEF\xBF\xBD\xEF\xBB\xBF"), "\xEF\xBF\xBD\xEF\xBB\xBF");
}

TEST(EpubTextHelpers, UrlSchemes) {
  struct Case {
    const char* text;
    bool scheme;
    bool live_link;
  };
  const Case cases[] = {
      {"  mailto:x", true, true},     {"C:\\x", false, false},      {"#note-1", false, false},
      {"ab:c", true, false},          {"ab:", false, false},        {"chapter.xhtml", false, false},
      {"1ab:c", false, false},        {"https://a.example/", true, true}, {"HTTP://A", true, true},
      {"javascript:alert(1)", true, false}, {" JavaScript:alert(1)", true, false},
      {"data:text/html,x", true, false},    {"file:///etc/passwd", true, false},
      {"svn+ssh://h/r", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_url_scheme(c.text), c.scheme) << c.text;
    // Of these schemes http, https and mailto give a live link. Leading spaces and capitals make
    // no difference, so " JavaScript:" is refused like its plain spelling.
    EXPECT_EQ(is_safe_link_href(c.text), c.live_link) << c.text;
  }
}

// A glyph may be typed as a character or as a reference, and a valid reference must not be escaped
// again.
TEST(EpubTextHelpers, GlyphsPassReferencesAndEscapeTheRest) {
  EXPECT_EQ(escape_glyph("&#160;"), "&#160;");
  EXPECT_EQ(escape_glyph("&#x2042;"), "&#x2042;");
  EXPECT_EQ(escape_glyph("&amp; &lt;"), "&amp; &lt;");
  EXPECT_EQ(escape_glyph("A & B"), "A &amp; B");
  EXPECT_EQ(escape_glyph("<img src=x onerror=alert(1)>"), "&lt;img src=x onerror=alert(1)&gt;");
  EXPECT_EQ(escape_glyph("&nbsp;"), "&amp;nbsp;");  // not an XML entity
  // Zero and a lone surrogate aren't characters in XML, and the last one has no digits. Passed on
  // as references they would make the page malformed.
  EXPECT_EQ(escape_glyph("&#0;&#xD800;&#;"), "&amp;#0;&amp;#xD800;&amp;#;");
  EXPECT_EQ(escape_glyph("\u2767"), "\u2767");
}

// Words go up to 999 and larger numbers stay in digits. A part that is zero is left out, as in
// 340, and tens and units are joined by a hyphen.
TEST(EpubTextHelpers, NumberWords) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "Zero"},   {7, "Seven"},         {19, "Nineteen"},          {20, "Twenty"},
      {21, "Twenty-One"}, {100, "One Hundred"}, {105, "One Hundred Five"}, {999, "Nine Hundred Ninety-Nine"},
      {1000, "1000"}, {340, "Three Hundred Forty"},
  };
  for (auto [n, words] : cases) EXPECT_EQ(number_in_english_words(n), words) << n;
}

TEST(EpubTextHelpers, PictureTypesAndNames) {
  EXPECT_EQ(image_media_type("JPG"), "image/jpeg");
  // The two functions fall back differently: an unknown extension gets the type of a PNG here, but
  // the extension jpg from epub_image_extension below.
  EXPECT_EQ(image_media_type("tiff"), "image/png");
  EXPECT_EQ(image_media_type(""), "image/png");
  EXPECT_EQ(image_media_type("svg"), "image/svg+xml");
  EXPECT_EQ(image_media_type("avif"), "image/avif");
  EXPECT_EQ(epub_image_extension("JPEG"), "jpg");
  EXPECT_EQ(epub_image_extension("tiff"), "jpg");
  EXPECT_EQ(epub_image_extension("webp"), "webp");
  EXPECT_TRUE(is_fadeable_raster_image("/a/b/c.JPG"));
  EXPECT_TRUE(is_fadeable_raster_image("pic.webp"));
  EXPECT_FALSE(is_fadeable_raster_image("pic.gif"));
  EXPECT_FALSE(is_fadeable_raster_image("noext"));
  // The dot has to come after a name and within the last part of the path, so neither a hidden
  // file called .png nor a folder called dir.png counts.
  EXPECT_FALSE(is_fadeable_raster_image(".png"));
  EXPECT_FALSE(is_fadeable_raster_image("dir.png/file"));
}

// The result is the number of bytes used and the decoded text. Zero bytes means that the text
// doesn't start with an entity. An entity that isn't decoded, such as &nbsp;, still reports its
// full length so that a caller can step over it, while an ampersand without a semicolon stands for
// itself and uses one byte.
TEST(EpubTextHelpers, LeadingEntity) {
  using R = std::pair<size_t, std::optional<std::string>>;
  EXPECT_EQ(decode_leading_entity("&lt;x"), R(4, "<"));
  EXPECT_EQ(decode_leading_entity("&nbsp;"), R(6, std::nullopt));
  EXPECT_EQ(decode_leading_entity("&abc"), R(1, "&"));
  EXPECT_EQ(decode_leading_entity("&apos;"), R(6, "'"));
  EXPECT_EQ(decode_leading_entity("x&lt;"), R(0, std::nullopt));
  EXPECT_EQ(decode_leading_entity(""), R(0, std::nullopt));
}

TEST(EpubTextHelpers, ParagraphLineEstimate) {
  using tiptap::TiptapNode;
  // The space after the last word adds no word, so words(16) counts as exactly 16.
  auto words = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "w ";
    return TiptapNode::text_from_str(t);
  };
  EXPECT_EQ(estimate_paragraph_lines({}), 1u);
  EXPECT_EQ(estimate_paragraph_lines({words(16)}), 1u);
  // A line is taken as 16 words, and the 17th starts a new one. An empty paragraph still counts as
  // one line.
  EXPECT_EQ(estimate_paragraph_lines({words(17)}), 2u);
  // The 20 words make two lines and each hard break adds one, which gives 4.
  EXPECT_EQ(estimate_paragraph_lines({words(10), TiptapNode::hard_break(), words(10), TiptapNode::hard_break()}), 4u);
  EXPECT_EQ(estimate_paragraph_lines({TiptapNode::hard_break()}), 2u);
  EXPECT_EQ(estimate_paragraph_lines({TiptapNode::text_from_str("a\u00A0b\u2003c")}), 1u);
}

TEST(EpubTextHelpers, SmallCapsLeadIn) {
  EXPECT_EQ(wrap_small_caps_lead(true, 2, "The quick brown fox"),
            "<span class=\"sc-lead\">The quick</span> brown fox");
  // Three words are asked for, but the span must close before the em element does, or the tags
  // would overlap. The lead-in ends there and isn't resumed after it.
  EXPECT_EQ(wrap_small_caps_lead(true, 3, "<em>The</em> quick brown"),
            "<em><span class=\"sc-lead\">The</span></em> quick brown");
  EXPECT_EQ(wrap_small_caps_lead(false, 3, "The quick"), "The quick");
  EXPECT_EQ(wrap_small_caps_lead(true, 0, "The quick"), "The quick");
  EXPECT_EQ(wrap_small_caps_lead(true, 1, "A &amp; B"), "<span class=\"sc-lead\">A</span> &amp; B");
  // A tab does not start a word; the word right after it is not counted.
  EXPECT_EQ(wrap_small_caps_lead(true, 1, "\tOne two"), "\t<span class=\"sc-lead\">One two</span>");
  // The extra class is appended to the first one as it stands, so it has to bring its own leading
  // space.
  EXPECT_EQ(first_paragraph_html(true, 1, "One two", " se-small-caps-lead"),
            "\n<p class=\"se-first-paragraph se-small-caps-lead\"><span class=\"sc-lead\">One</span> two</p>");
}

// The page head takes the language and the writing direction from state set beforehand and not
// from its arguments, so both are set before the first call.
TEST(EpubTextHelpers, PageHead) {
  typst_markup::epub_tls_set_language("en-GB");
  rtl::set_rtl_for_language("en", false);
  const std::string head = write_xhtml_page_head("A < B", "");
  EXPECT_NE(head.find("xml:lang=\"en-GB\">"), std::string::npos) << head;
  EXPECT_NE(head.find("<title>A &lt; B</title>"), std::string::npos);
  EXPECT_EQ(head.find("<style>"), std::string::npos);
  EXPECT_TRUE(head.ends_with("<body>\n"));
  // A book without a title: the checker refuses an empty or blank <title>.
  EXPECT_NE(write_xhtml_page_head("", "").find("<title>Untitled</title>"), std::string::npos);
  // A no-break space counts as blank too, although a simple test for ASCII spaces would let it
  // through.
  EXPECT_NE(write_xhtml_page_head(" \u00a0", "").find("<title>Untitled</title>"), std::string::npos);
  rtl::set_rtl_for_language("he", false);
  const std::string rtl_head = write_xhtml_page_head("T", "p{a:b>c}");
  EXPECT_NE(rtl_head.find(" dir=\"rtl\" class=\"se-rtl\">"), std::string::npos) << rtl_head;
  // The sheet text is written as it is; its > must not turn into an entity.
  EXPECT_NE(rtl_head.find("\n  <style>\n    p{a:b>c}\n  </style>"), std::string::npos);
  // The direction outlasts this test, so it goes back to left-to-right for those that run later in
  // the same process.
  rtl::set_rtl_for_language("en", false);
}

TEST(EpubTextHelpers, SmallPieces) {
  // Capitals come before escaping. The other way round, &lt; would turn into &LT;, which XML
  // doesn't know.
  EXPECT_EQ(chapter_label_inline_span("Part <1>"), "<span class=\"chapter-label-inline\">PART &lt;1&gt;</span> ");
  std::string out;
  // The tags are given in the order they were opened and closed from the last to the first, so
  // that they nest.
  close_open_tags({"span", "em"}, out);
  EXPECT_EQ(out, "</em></span>");
  auto docs = nodes_to_doc_json_strings({{"k", {json::Value("x")}}});
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].second, "{\"type\":\"doc\",\"content\":[\"x\"]}");
  theme_config::ProjectStyleConfig style;
  style.chapter_header.bg_cover_image_opacity = 40;
  style.chapter_header.bg_cover_text_color = "#abc";
  // The short colour is widened by doubling its digits, and 40 percent becomes 0.40. At 100
  // percent, below, the opacity is left out because it would change nothing.
  EXPECT_EQ(bg_cover_title_colour(style), std::make_pair(std::string("#AABBCC"), std::string("opacity:0.40;")));
  style.chapter_header.bg_cover_image_opacity = 100;
  EXPECT_EQ(bg_cover_title_colour(style).second, "");
}

TEST(EpubTextHelpers, RightToLeftDocumentsAndBoldFaces) {
  const std::string hebrew_second =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Latin"}]},)"
      R"({"type":"paragraph","content":[{"type":"text","text":"\u05E9\u05DC\u05D5\u05DD"}]}]})";
  EXPECT_TRUE(has_rtl_text("Title", hebrew_second));
  EXPECT_TRUE(has_rtl_text("\u05E9\u05DC\u05D5\u05DD", ""));
  // Content that can't be parsed counts as having no right-to-left text, and the title alone then
  // decides.
  EXPECT_FALSE(has_rtl_text("Title", "{not json"));
  // The font data is compared, not just the presence of a bold entry: a bold that repeats the
  // regular file isn't a face of its own, and a missing one isn't either.
  EXPECT_FALSE(has_distinct_bold_face({{"regular", "AAAA"}, {"bold", "AAAA"}}));
  EXPECT_TRUE(has_distinct_bold_face({{"regular", "AAAA"}, {"bold", "AAAB"}}));
  EXPECT_FALSE(has_distinct_bold_face({{"regular", "AAAA"}}));
}
