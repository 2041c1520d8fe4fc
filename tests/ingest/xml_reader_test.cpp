// The XML pull reader on ordinary and hostile documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ingest/xml_reader.hpp"
#include "../support/temp_dir.hpp"

namespace {

using parvel::xml::EventKind;
using parvel::xml::PullReader;
using parvel::xml::Whitespace;

// Events as short texts: "<a", "<b/", "</a", "'text'", "[cdata]".
std::vector<std::string> events(const std::string& doc, Whitespace ws = Whitespace::Trim, std::string* error = nullptr) {
  PullReader r(doc, ws);
  std::vector<std::string> out;
  // A null event ends the loop both at the end of the document and on a failure, so events read
  // before an error are still returned.
  while (const auto* e = r.next()) {
    switch (e->kind) {
      case EventKind::Start: out.push_back("<" + e->name); break;
      case EventKind::Empty: out.push_back("<" + e->name + "/"); break;
      case EventKind::End: out.push_back("</" + e->name); break;
      case EventKind::Text: out.push_back("'" + e->text + "'"); break;
      case EventKind::CData: out.push_back("[" + e->text + "]"); break;
    }
  }
  // Assigned even when reading succeeded, so a caller that reuses one string does not see the
  // error of an earlier call.
  if (error) *error = r.error();
  return out;
}

using V = std::vector<std::string>;

// The CDATA section splits the text around it into two events, each trimmed by itself. An element
// written as a start and end tag gives two events even when it holds nothing; only the
// self-closing form gives Empty.
TEST(XmlReader, DeliversEventsWithNamesAsWritten) {
  std::string err;
  auto ev = events("<w:doc a='1'><w:p>Hello <![CDATA[x<y]]> there</w:p><w:br/><e></e></w:doc>", Whitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<w:doc", "<w:p", "'Hello'", "[x<y]", "'there'", "</w:p", "<w:br/", "<e", "</e", "</w:doc"}));
  EXPECT_EQ(err, "");
}

// With Trim, text made of white space alone gives no event at all; with Keep, even the line breaks
// between tags arrive as text.
TEST(XmlReader, TrimmingAndKeepingWhiteSpace) {
  const std::string doc = "<a>\n  <b> x </b>\n</a>";
  EXPECT_EQ(events(doc, Whitespace::Trim), (V{"<a", "<b", "'x'", "</b", "</a"}));
  EXPECT_EQ(events(doc, Whitespace::Keep), (V{"<a", "'\n  '", "<b", "' x '", "</b", "'\n'", "</a"}));
}

TEST(XmlReader, AdjacentCharacterDataIsOneEvent) {
  EXPECT_EQ(events("<a>x&amp;y&#65;z</a>"), (V{"<a", "'x&yAz'", "</a"}));
}

// attr wants the name with its prefix, so "val" finds nothing here, while attr_local matches the
// part after the colon.
TEST(XmlReader, AttributesAreDecodedAndFoundByLocalName) {
  PullReader r("<p w:val=\"a&amp;b\" r:id='x'/>");
  const auto* e = r.next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, EventKind::Empty);
  ASSERT_NE(e->attr("w:val"), nullptr);
  EXPECT_EQ(*e->attr("w:val"), "a&b");
  ASSERT_NE(e->attr_local("id"), nullptr);
  EXPECT_EQ(*e->attr_local("id"), "x");
  EXPECT_EQ(e->attr("val"), nullptr);
  EXPECT_EQ(parvel::xml::local_name("w:p"), "p");
  EXPECT_EQ(parvel::xml::local_name("p"), "p");
}

// Column 13 is the x of the wrong end tag: three tags take columns 1 to 10 and "</" takes 11 and
// 12. No end events are made up for the elements still open.
TEST(XmlReader, MismatchedEndTagKeepsWhatCameBefore) {
  std::string err;
  auto ev = events("<a><b><c/></x></a>", Whitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<a", "<b", "<c/"}));
  EXPECT_EQ(err, "mismatched tag at line 1, column 13");
}

TEST(XmlReader, HtmlNamedReferencesDecode) {
  EXPECT_EQ(events("<p>a&nbsp;b&mdash;c&hellip;</p>"), (V{"<p", "'a\u00A0b\u2014c\u2026'", "</p"}));
  EXPECT_EQ(events("<p>&lt;&LT;&amp;&AMP;</p>"), (V{"<p", "'<<&&'", "</p"}));
}

TEST(XmlReader, UnknownReferenceIsLeftOutAndTheTextAroundStays) {
  std::string err;
  EXPECT_EQ(events("<p>a&nosuchname;b</p>", Whitespace::Trim, &err), (V{"<p", "'ab'", "</p"}));
  EXPECT_EQ(err, "");
}

// The entity for a no-break space must decode although the DTD that would declare it is not
// loaded, and the declaration itself gives no event.
TEST(XmlReader, XhtmlDoctypeIsNotFetched) {
  std::string err;
  auto ev = events(
      "<?xml version='1.0'?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
      "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html>x&nbsp;y</html>",
      Whitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<html", "'x\u00A0y'", "</html"}));
  EXPECT_EQ(err, "");
}

// Each entity holds ten of the one before, so l9 would expand to 10^9 copies of "lol", about 3 GB.
// The reader must give up by its amplification limit before that.
TEST(XmlReader, BillionLaughsFailsAtOnce) {
  std::string doc = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i)
    doc += "<!ENTITY l" + std::to_string(i) + " '" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "'>";
  doc += "]><l>&l9;</l>";
  std::string err;
  auto ev = events(doc, Whitespace::Trim, &err);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message and leaves its ending open.
  EXPECT_EQ(err.rfind("limit on input amplification factor (from DTD and entities) breached", 0), 0u) << err;
}

// The file exists and can be read, so a reader that followed either the general entity or the
// parameter entity would have something to show. Skipping the reference joins "x" and "y" into one
// text event.
TEST(XmlReader, ExternalEntitiesAreNeverRead) {
  parvel::test_support::TempDir dir;
  const auto secret = dir.path / "secret.txt";
  std::ofstream(secret) << "SECRET";
  std::string err;
  auto ev = events("<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret.string() +
                       "\"><!ENTITY % p SYSTEM \"file://" + secret.string() + "\"> %p;]><a>x&e;y</a>",
                   Whitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<a", "'xy'", "</a"})) << err;
}

// The failure comes among the opening tags, so the events counted are start tags alone, one for
// each permitted level.
TEST(XmlReader, DeepNestingStopsAtTheLimit) {
  std::string doc;
  for (int i = 0; i < 5000; ++i) doc += "<a>";
  for (int i = 0; i < 5000; ++i) doc += "</a>";
  std::string err;
  auto ev = events(doc, Whitespace::Trim, &err);
  EXPECT_EQ(ev.size(), parvel::xml::kMaxDepth);
  EXPECT_EQ(err.rfind("elements nested deeper than 1024", 0), 0u) << err;
}

TEST(XmlReader, EmptyAndTruncatedDocumentsFail) {
  std::string err;
  EXPECT_TRUE(events("", Whitespace::Trim, &err).empty());
  EXPECT_EQ(err, "no element found at line 1, column 1");
  // Text gathered before the input broke off is delivered first, and the error follows.
  EXPECT_EQ(events("<a><b>text", Whitespace::Trim, &err), (V{"<a", "<b", "'text'"}));
  EXPECT_NE(err, "");
}

TEST(XmlReader, LargeDocumentsReadAcrossChunks) {
  std::string doc = "<r>";
  for (int i = 0; i < 20000; ++i) doc += "<p k='" + std::to_string(i) + "'>text " + std::to_string(i) + "</p><br/>";
  doc += "</r>";
  PullReader r(doc);
  size_t empties = 0, texts = 0;
  while (const auto* e = r.next()) {
    if (e->kind == EventKind::Empty) ++empties;
    if (e->kind == EventKind::Text) {
      // The number in each text is checked against a running count, so a text split in two, lost
      // or out of order shows up here.
      EXPECT_EQ(e->text, "text " + std::to_string(texts));
      ++texts;
    }
  }
  // The loop also ends on an error, so this tells a full read from one cut short.
  EXPECT_FALSE(r.failed()) << r.error();
  EXPECT_EQ(empties, 20000u);
  EXPECT_EQ(texts, 20000u);
}

}  // namespace
