#include <gtest/gtest.h>

#include "tiptap/model.hpp"
#include "tiptap/smart_quotes.hpp"

namespace parvel::tiptap {
namespace {

std::string sq(const std::string& s, std::optional<char32_t> prev = std::nullopt) {
  return smart_quote_text(s, prev).first;
}

TEST(SmartQuoteText, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"Hi\" she said", "\u201CHi\u201D she said"},
      {"(\"x\")", "(\u201Cx\u201D)"},
      {"a.\"", "a.\u201D"},
      {"He said 'hello' to them", "He said \u2018hello\u2019 to them"},
      {"'Twas the night and 'em and 'round", "\u2019Twas the night and \u2019em and \u2019round"},
      {"rock 'n' roll", "rock \u2019n\u2019 roll"},
      {"'twasn't 'tain't 'em's", "\u2019twasn\u2019t \u2019tain\u2019t \u2019em\u2019s"},
      {"'90s and '69", "\u201990s and \u201969"},
      {"'1990", "\u20181990"},
      {"'is", "\u2018is"},
      {"'em'", "\u2018em\u2019"},
      {"'", "\u2018"},
      {"' x", "\u2018 x"},
      {"it's", "it\u2019s"},
      {"word\u2014'yes' and \u2014\"no\"", "word\u2014\u2019yes\u2019 and \u2014\u201Dno\u201D"},
      {"\u2018already\u2019 \u201Ccurly\u201D", "\u2018already\u2019 \u201Ccurly\u201D"},
      {"['x'] {\"y\"} <'z'>", "[\u2018x\u2019] {\u201Cy\u201D} <\u2018z\u2019>"},
      {"\"'nother\"", "\u201C\u2019nother\u201D"},
      {"'90S", "\u201890S"},
      {"'ÉM", "\u2018ÉM"},
      {"'EM", "\u2019EM"},
      {"'cause I'm", "\u2019cause I\u2019m"},
      {"'rounds", "\u2018rounds"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sq(in), out) << in;
}

TEST(SmartQuoteText, PreviousCharacterCarries) {
  EXPECT_EQ(sq("'x'", U'a'), "\u2019x\u2019");
  EXPECT_EQ(sq("\"x", U' '), "\u201Cx");
  auto r = smart_quote_text("", U'z');
  EXPECT_EQ(r.second, U'z');
  r = smart_quote_text("a\"", std::nullopt);
  EXPECT_EQ(r.second, char32_t{0x201D});
}

TiptapNode para(std::vector<TiptapNode> kids) { return TiptapNode::paragraph(std::move(kids)); }
TiptapNode txt(const char* s) { return TiptapNode::text_from_str(s); }

TEST(ApplySmartQuotes, WalksBlocksButNotStrayText) {
  TiptapNode p = para({txt("say "), txt("\"hi"), TiptapNode::hard_break(), txt("\" now")});
  apply_smart_quotes(p);
  EXPECT_EQ(*p.content[1].text, "\u201Chi");
  // After the break, the character before the break ('i') decides: closing.
  EXPECT_EQ(*p.content[3].text, "\u201D now");

  TiptapNode bq = TiptapNode::blockquote({para({txt("'hello'")})});
  apply_smart_quotes(bq);
  EXPECT_EQ(*bq.content[0].content[0].text, "\u2018hello\u2019");

  TiptapNode stray("attributionBlock", {txt("\"x\"")});
  apply_smart_quotes(stray);
  EXPECT_EQ(*stray.content[0].text, "\"x\"");
}

TEST(ParseDocJsonNormalises, QuotesAndSpeakers) {
  TiptapDoc d = parse_doc_json(
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"\"Hi\""}]}]})");
  EXPECT_EQ(*d.content[0].content[0].text, "\u201CHi\u201D");
}

TiptapNode msg(const char* type, const char* text) {
  TiptapNode m("conversationMessage", {txt(text)});
  if (type) m.set_attr("msgType", json::Value(type));
  return m;
}

TEST(FoldSpeakerNames, Cases) {
  {
    TiptapNode c = TiptapNode::conversation({msg("name", "Anna"), msg(nullptr, "A"), msg("sent", "B")});
    fold_speaker_names(c);
    ASSERT_EQ(c.content.size(), 2u);
    EXPECT_EQ(attr_speaker_name(c.content[0]), "Anna");
    EXPECT_EQ(*c.content[0].content[0].text, "A");
    EXPECT_EQ(attr_speaker_name(c.content[1]), "");
  }
  {
    TiptapNode c = TiptapNode::conversation({msg(nullptr, "A"), msg("name", " Ben "), msg(nullptr, "B")});
    fold_speaker_names(c);
    ASSERT_EQ(c.content.size(), 2u);
    EXPECT_EQ(attr_speaker_name(c.content[0]), "Ben");
    EXPECT_EQ(c.content[1].attr("speakerName"), nullptr);
  }
  {
    TiptapNode c = TiptapNode::conversation({msg("name", "   "), msg(nullptr, "A")});
    fold_speaker_names(c);
    ASSERT_EQ(c.content.size(), 1u);
    EXPECT_EQ(c.content[0].attr("speakerName"), nullptr);
  }
  {
    // Nested conversations are folded too; a later name replaces an earlier one.
    TiptapNode c = TiptapNode::conversation({msg(nullptr, "A"), msg("name", "X"), msg("name", "Y")});
    TiptapNode outer = TiptapNode::blockquote({c});
    fold_speaker_names(outer);
    ASSERT_EQ(outer.content[0].content.size(), 1u);
    EXPECT_EQ(attr_speaker_name(outer.content[0].content[0]), "Y");
  }
  {
    TiptapNode c = TiptapNode::conversation({msg("name", "Solo")});
    fold_speaker_names(c);
    EXPECT_TRUE(c.content.empty());
  }
}

TEST(Elisions, ListReads) {
  const auto& e = load_elisions();
  EXPECT_EQ(e.size(), 43u);
  EXPECT_TRUE(e.count("twas"));
  EXPECT_TRUE(e.count("n"));
  EXPECT_FALSE(e.count("is"));
  EXPECT_NE(elisions_json_text().find("\"words\""), std::string_view::npos);
}

}  // namespace
}  // namespace parvel::tiptap
