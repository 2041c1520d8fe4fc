// Imported document records, node helpers, pictures and lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ingest/import_lists.hpp"
#include "ingest/import_records.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel::ingest;
using parvel::tiptap::TiptapDoc;
namespace fs = std::filesystem;

// Returns the JSON of a doc around the nodes, so a test can compare a whole tree as one string.
std::string import_records_json_of(std::vector<TiptapNode> nodes) {
  TiptapDoc d;
  d.content = std::move(nodes);
  return parvel::tiptap::doc_json_from_nodes(d);
}
TiptapNode import_records_para(const std::string& text) { return TiptapNode::paragraph({TiptapNode::text_from_str(text)}); }

TEST(ImportRecords, ChapterKindFromTitle) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  PROLOGUE  ", ""},
      {"Chapter One", ""},
      {"Title Page", "title_page"},
      {"Half-Title", "title_page"},
      {"Copyright 2024", "copyright"},
      {"Legal Notices", "copyright"},
      {"Copyright and Acknowledgments", "copyright"},
      {"Preface to the Second Edition", "preface"},
      {"Preface: A Reading Group Guide", "preface"},
      {"CONTENTS", "toc"},
      {"Table of Contents 2", ""},
      {"About the Authors", "about_author"},
      {"Acknowledgments and About the Author", "about_author"},
      {"A Note of Acknowledgement", "acknowledgments"},
      {"Glossary of Terms", "glossary"},
      {"Also by Jane Doe", "also_by"},
      {"Other Titles by Jane Doe", "also_by"},
      {"FAQ", "book_club"},
      {"FAQ: the Questions", "book_club"},
      {"FAQs", ""},
      {"Dedications", ""},
      {"Epigraphs", ""},
      {"", ""},
  };
  for (const auto& [title, want] : cases)
    EXPECT_EQ(chapter_kind_from_title(title).value_or(""), want) << title;
}

TEST(ImportRecords, NewDocumentRecord) {
  // A name of spaces only becomes Untitled, while a name with text keeps its outer spaces, as the
  // later check on Chapter 1 shows.
  auto d = new_document_record("id1", "parent", "   ", "", "chapter", 3, "syn", "");
  EXPECT_EQ(d.name, "Untitled");
  EXPECT_EQ(d.parent_id, std::optional<std::string>("parent"));
  EXPECT_EQ(d.created_at, d.updated_at);
  EXPECT_TRUE(d.created_at.ends_with("+00:00"));
  EXPECT_EQ(d.linked_entry_ids, "[]");
  EXPECT_TRUE(d.show_heading);
  EXPECT_FALSE(d.chapter_kind.has_value());
  EXPECT_EQ(new_document_record("i", "p", " Chapter 1 ", "", "chapter", 0, "", "").name, " Chapter 1 ");
  EXPECT_EQ(new_uuid_string().size(), 36u);
}

TEST(ImportRecords, DropLeadingTitleNode) {
  // Case and outer spaces are ignored, so this paragraph repeats the title and goes. The next two
  // cases stay: a quotation is content even with the same words, and an added full stop makes the
  // text differ.
  std::vector<TiptapNode> a{import_records_para("  chapter 1 "), import_records_para("body")};
  drop_leading_title_node(a, "Chapter 1");
  EXPECT_EQ(a.size(), 1u);
  std::vector<TiptapNode> b{TiptapNode::blockquote({import_records_para("Chapter 1")})};
  drop_leading_title_node(b, "Chapter 1");
  EXPECT_EQ(b.size(), 1u);
  std::vector<TiptapNode> c{import_records_para("Chapter 1.")};
  drop_leading_title_node(c, "Chapter 1");
  EXPECT_EQ(c.size(), 1u);
  // An empty title matches nothing, or an empty first paragraph would be lost whenever a document
  // has no title.
  std::vector<TiptapNode> d{import_records_para("")};
  drop_leading_title_node(d, "");
  EXPECT_EQ(d.size(), 1u);
}

TEST(ImportRecords, HeadingsToSubheadingsOnlyAtTopLevel) {
  TiptapNode h = TiptapNode::heading(2, {TiptapNode::text_from_str("T")});
  h.set_attr("textAlign", parvel::json::Value("center"));
  // The quoted heading shows the limit of the conversion: only nodes at the top of the vector
  // change. The converted heading loses its level but keeps textAlign.
  std::vector<TiptapNode> nodes{h, TiptapNode::blockquote({TiptapNode::heading(1, {})})};
  headings_to_subheadings(nodes);
  EXPECT_EQ(import_records_json_of(nodes),
            R"({"type":"doc","content":[{"type":"subheading","attrs":{"textAlign":"center"},"content":[{"type":"text","text":"T"}]},)"
            R"({"type":"blockquote","content":[{"type":"heading","attrs":{"level":1}}]}]})");
}

TEST(ImportRecords, PlainTextHelpers) {
  // Nodes are trimmed one by one and joined with nothing between them, so the space after Hello is
  // lost. Spaces between runs inside one paragraph survive, as the next case shows.
  std::vector<TiptapNode> two{import_records_para("Hello "), import_records_para("world")};
  EXPECT_EQ(nodes_plain_text(two), "Helloworld");
  std::vector<TiptapNode> one{TiptapNode::paragraph({TiptapNode::text_from_str("Hello "), TiptapNode::text_from_str("world")})};
  EXPECT_EQ(nodes_plain_text(one), "Hello world");
  EXPECT_EQ(node_raw_text(one[0]), "Hello world");
  EXPECT_EQ(node_trimmed_text(import_records_para("  ")), std::nullopt);
  EXPECT_EQ(node_trimmed_text(import_records_para(" a ")), std::optional<std::string>("a"));
}

TEST(ImportRecords, Builders) {
  EXPECT_EQ(import_records_json_of({image_node_with_size("x.png", 3, 4)}),
            R"({"type":"doc","content":[{"type":"image","attrs":{"caption":"","nativeHeight":4,"nativeWidth":3,"sizeVariant":"m","src":"x.png"}}]})");
  TiptapNode t = TiptapNode::text_with_marks("a", {import_comment_mark("c1")});
  EXPECT_EQ(import_records_json_of({TiptapNode::paragraph({t})}),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[{"type":"comment","attrs":{"commentId":"c1"}}]}]}]})");
}

// ---- Pictures ----

const unsigned char kPng1x1ImportRecords[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// The length is passed along because the bytes contain zeros, at which a string built from the
// pointer alone would end.
std::string png1x1() { return std::string(reinterpret_cast<const char*>(kPng1x1ImportRecords), sizeof kPng1x1ImportRecords); }

// A 24-bit bottom-up BMP of w x h pixels.
std::string bmp(uint32_t w, uint32_t h) {
  // BMP rows are padded to a multiple of 4 bytes. For w = 5 the 120 bits become (120 + 31) / 32 =
  // 4 words after integer division, so 16 bytes, of which 15 are pixels.
  const uint32_t row = ((w * 24 + 31) / 32) * 4;
  // The 54 bytes are the 14 of the file header and the 40 of the info header. Fields not set below
  // stay zero, which for the compression field means uncompressed pixels.
  std::string b(54 + row * h, '\0');
  auto put16 = [&](size_t i, uint32_t v) { b[i] = char(v & 0xFF); b[i + 1] = char((v >> 8) & 0xFF); };
  auto put32 = [&](size_t i, uint32_t v) { put16(i, v & 0xFFFF); put16(i + 2, v >> 16); };
  b[0] = 'B'; b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  put16(26, 1);
  put16(28, 24);
  for (size_t i = 54; i < b.size(); ++i) b[i] = char(i * 7);
  return b;
}

TEST(ImportPictures, PngIsStoredUnchangedWithItsSize) {
  parvel::test_support::TempDir dir;
  std::vector<fs::path> written;
  auto saved = save_imported_image(png1x1(), dir.path, written);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->file_name.ends_with(".png"));
  EXPECT_EQ(saved->size, std::make_optional(std::make_pair(1u, 1u)));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(parvel::test_support::slurp(written[0]), png1x1());
}

TEST(ImportPictures, BmpBecomesPng) {
  parvel::test_support::TempDir dir;
  std::vector<fs::path> written;
  auto saved = save_imported_image(bmp(5, 3), dir.path, written);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->file_name.ends_with(".png"));
  EXPECT_EQ(saved->size, std::make_optional(std::make_pair(5u, 3u)));
  ASSERT_EQ(written.size(), 1u);
  auto back = parvel::platform::decode_picture(parvel::test_support::slurp(written[0]));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width(), 5u);
  EXPECT_EQ(back->height(), 3u);
}

TEST(ImportPictures, UnreadableBytesAndFailedWritesStoreNothing) {
  parvel::test_support::TempDir dir;
  std::vector<fs::path> written;
  EXPECT_FALSE(save_imported_image("hello", dir.path, written).has_value());
  std::string truncated = bmp(5, 3);
  // A 5 x 3 picture takes 54 + 3 * 16 = 102 bytes. Cut to 60, it keeps a complete header but only
  // 6 of its 48 pixel bytes.
  truncated.resize(60);
  EXPECT_FALSE(save_imported_image(truncated, dir.path, written).has_value());
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(fs::is_empty(dir.path));
  // Permission bits do not stop root, who could still write here, so this part runs for other
  // users only.
  if (::geteuid() != 0) {
    // Without write permission no file can be created. PNG and BMP are both tried because one is
    // stored as it came and the other is converted first; neither may leave a path in written.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(save_imported_image(png1x1(), dir.path, written).has_value());
    EXPECT_FALSE(save_imported_image(bmp(2, 2), dir.path, written).has_value());
    EXPECT_TRUE(written.empty());
  }
  EXPECT_FALSE(save_imported_image(png1x1(), dir.path / "missing", written).has_value());
  EXPECT_TRUE(written.empty());
}

// A drawing comes in as the e-book export carries it, through the same
// rewrite: one it keeps whole as the rewrite writes it, one whose rewrite
// would draw less (a label in a foreignObject, as diagram editors write one)
// as a PNG drawn from the rewrite, what is no drawing not at all; nothing
// that reads outside the drawing or runs comes in.
TEST(ImportPictures, ADrawingComesInAsTheEbookCarriesIt) {
  const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
  const std::string plain = "<svg " + ns + " width=\"20\" height=\"10\"><rect width=\"20\" height=\"10\"/></svg>";
  const std::string labelled = "<svg " + ns + " width=\"120\" height=\"40\" viewBox=\"0 0 120 40\"><rect x=\"1\" y=\"1\" "
      "width=\"118\" height=\"38\" fill=\"#eef\" stroke=\"#336\"/><foreignObject x=\"8\" y=\"8\" width=\"104\" "
      "height=\"24\"><div xmlns=\"http://www.w3.org/1999/xhtml\">Label</div></foreignObject></svg>";
  const std::string scripted = "<svg " + ns + " width=\"4\" height=\"4\" onload=\"alert(1)\"><script>alert(2)</script>"
      "<image href=\"file:///etc/passwd\" width=\"4\" height=\"4\"/><rect width=\"4\" height=\"4\"/></svg>";
  struct Case {
    std::string bytes;
    const char* kept;  // the stored file's extension, or none
  };
  // The cases go from kept whole, through drawn as a PNG, to refused. In the last one the markup
  // breaks off inside a tag, so it is not well-formed XML.
  const Case cases[] = {{plain, ".svg"}, {labelled, ".png"}, {scripted, ".png"}, {"<svg " + ns + "><rect", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    parvel::test_support::TempDir dir;
    std::vector<fs::path> written;
    auto saved = save_imported_image(c.bytes, dir.path, written);
    // A refused drawing must leave no file behind. imported_svg_refusal has to give a reason here
    // and none for the cases that are stored, so the two functions agree on what comes in.
    if (c.kept == nullptr) {
      EXPECT_FALSE(saved.has_value());
      EXPECT_TRUE(imported_svg_refusal(c.bytes).has_value());
      EXPECT_TRUE(fs::is_empty(dir.path));
      continue;
    }
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(imported_svg_refusal(c.bytes).has_value());
    EXPECT_TRUE(saved->file_name.ends_with(c.kept)) << saved->file_name;
    ASSERT_EQ(written.size(), 1u);
    const std::string stored = parvel::test_support::slurp(written[0]);
    // Rewriting the same bytes a second time must give what was stored, so the import saves the
    // output of kept_drawing unchanged and that output does not vary between the calls.
    auto kept = parvel::platform::kept_drawing(c.bytes);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(stored, kept->bytes);
    if (std::string_view(c.kept) == ".png") {
      auto back = parvel::platform::decode_picture(stored);
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(saved->size, std::make_optional(std::make_pair(kept->width, kept->height)));
      continue;
    }
    for (const char* word : {"script", "alert", "passwd", "onload", "foreignObject"})
      EXPECT_EQ(stored.find(word), std::string::npos) << word;
  }
  // The labelled box is drawn at its own proportions.
  auto kept = parvel::platform::kept_drawing(labelled);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(std::make_pair(kept->width, kept->height), std::make_pair(120u, 40u));
}

TEST(ImportPictures, HostileHeadersAreRefused) {
  // A BMP declaring 20000 x 20000 pixels (over the pixel cap) with no data,
  // and one whose rows run past the end.
  std::string huge = bmp(1, 1);
  // BMP fields are little-endian: 20000 is 0x4E20, so 0x20 goes first. The upper two bytes are
  // zero already. 20000 x 20000 makes 400 million pixels.
  huge[18] = char(0x20); huge[19] = char(0x4E);  // width 20000
  huge[22] = char(0x20); huge[23] = char(0x4E);  // height 20000
  EXPECT_FALSE(parvel::platform::decode_picture(huge).ok());
  std::string short_rows = bmp(100, 100);
  // A row of 100 pixels takes 300 bytes, so the whole file has 30054. Half of it, 15027 bytes,
  // holds 49 full rows while the header still declares 100.
  short_rows.resize(short_rows.size() / 2);
  EXPECT_FALSE(parvel::platform::decode_picture(short_rows).ok());
  // A PNG header claiming 100000 x 100000 pixels.
  std::string png = png1x1();
  // PNG stores its sizes big-endian, so the bytes run the other way than in the BMP: 100000 is
  // 0x000186A0, with 0x01 at 17, 0x86 at 18 and 0xA0 at 19. The height follows 4 bytes later.
  png[18] = char(0x86); png[19] = char(0xA0); png[17] = char(0x01);
  png[22] = char(0x86); png[23] = char(0xA0); png[21] = char(0x01);
  EXPECT_FALSE(parvel::platform::decode_picture(png).ok());
}

TEST(ImportPictures, HeaderSizes) {
  // Progressive JPEG: the size sits in the C2 segment after an APP0 segment.
  std::string jpg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC2\x00\x0B\x08\x00\x20\x00\x30\x01\x01\x11\x00", 21);
  // A JPEG frame gives the height before the width: 0x0020 is 32 and 0x0030 is 48, but the result
  // is a pair of width and height. The APP0 length of 4 counts its own two bytes and so leads on
  // to the C2 marker.
  EXPECT_EQ(stored_image_size(jpg), std::make_optional(std::make_pair(48u, 32u)));
  std::string webp_lossless = std::string("RIFF\0\0\0\0WEBPVP8L", 16) + std::string(20, '\x01');
  EXPECT_EQ(stored_image_size(webp_lossless), std::nullopt);
  std::string gif = std::string("GIF89a\x05\x00\x07\x00", 10);
  EXPECT_EQ(stored_image_size(gif), std::make_optional(std::make_pair(5u, 7u)));
  // The height field ends with the 24th byte of a PNG, so 23 bytes are one too few to read a size
  // from.
  EXPECT_EQ(stored_image_size(png1x1().substr(0, 23)), std::nullopt);
}

// ---- Lists ----

TEST(ImportLists, ListNumbers) {
  // Letters start over after Z, so 29 gives c, the third letter. Zero has no Roman numeral and
  // gives an empty string, while a letter list takes it as A. Format names are case-sensitive, and
  // an unknown one such as UpperRoman falls back to digits. So does a number too large to write
  // out: 1000000000000 in Roman would need a billion Ms.
  const std::vector<std::tuple<uint64_t, std::string, std::string>> cases = {
      {3, "upperLetter", "C"},      {29, "lowerLetter", "c"},     {0, "upperLetter", "A"},
      {26, "upperLetter", "Z"},     {14, "lowerRoman", "xiv"},    {1994, "upperRoman", "MCMXCIV"},
      {5000, "upperRoman", "MMMMM"}, {0, "upperRoman", ""},       {42, "cardinalText", "Forty-Two"},
      {7, "decimal", "7"},          {7, "UpperRoman", "7"},       {0, "cardinalText", "Zero"},
      {90, "cardinalText", "Ninety"}, {100, "cardinalText", "One Hundred"},
      {305, "cardinalText", "Three Hundred Five"}, {999, "cardinalText", "Nine Hundred Ninety-Nine"},
      {1001, "cardinalText", "1001"}, {1000000000000, "upperRoman", "1000000000000"},
  };
  for (const auto& [n, fmt, want] : cases) EXPECT_EQ(format_docx_list_number(n, fmt), want) << n << " " << fmt;
}

// Levels as "0b 1b 1o": level and b(ullet) or o(rdered); items are named by index.
std::string levelled(const std::string& spec) {
  PendingList list;
  size_t i = 0;
  for (size_t p = 0; p < spec.size();) {
    size_t end = spec.find(' ', p);
    if (end == std::string::npos) end = spec.size();
    std::string tok = spec.substr(p, end - p);
    p = end + 1;
    LevelledItem item;
    item.level = std::stoull(tok.substr(0, tok.size() - 1));
    item.ordered = tok.back() == 'o';
    item.nodes = {TiptapNode::text_from_str(std::to_string(i++))};
    list.add_levelled(std::move(item));
  }
  std::vector<TiptapNode> out;
  list.emit(out);
  EXPECT_TRUE(list.empty());
  // Compact shape: B[...] bullet list, O[...] ordered list, items by text.
  std::function<std::string(const TiptapNode&)> shape = [&](const TiptapNode& n) -> std::string {
    if (n.type == "bulletList" || n.type == "orderedList") {
      std::string s = n.type == "bulletList" ? "B[" : "O[";
      for (size_t k = 0; k < n.content.size(); ++k) s += (k ? " " : "") + shape(n.content[k]);
      return s + "]";
    }
    if (n.type == "listItem") {
      std::string s = node_raw_text(n.content.at(0));
      // An underscore marks an item without text, which would otherwise vanish from the compact
      // string.
      if (s.empty()) s = "_";
      // What follows the first node of an item is its nested lists, written straight after its
      // text: 0B[1 2] is item 0 holding items 1 and 2.
      for (size_t k = 1; k < n.content.size(); ++k) s += shape(n.content[k]);
      return s;
    }
    return "?";
  };
  std::string s;
  for (const auto& n : out) s += (s.empty() ? "" : " ") + shape(n);
  return s;
}

TEST(ImportLists, NestingLevels) {
  // An item shallower than the first of its list starts a new list, as in 1b 0b, and so does a
  // change of kind at the same level, as in 0o 0b. A jump of several levels nests only one deep:
  // in 0b 2b item 1 lies directly under item 0. Levels 9 and 1000000000000 end up as siblings, so
  // a huge level does not build a huge depth.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0b 1b 1b 0b", "B[0B[1 2] 3]"},
      {"0o 0b", "O[0] B[1]"},
      {"1b 0b", "B[0] B[1]"},
      {"0b 2b", "B[0B[1]]"},
      {"2b 1b", "B[0] B[1]"},
      {"1b 2b 0b", "B[0B[1]] B[2]"},
      {"0b 1o 1o 0b", "B[0O[1 2] 3]"},
      {"0b 9b 1000000000000b 0b", "B[0B[1 2] 3]"},
  };
  for (const auto& [spec, want] : cases) EXPECT_EQ(levelled(spec), want) << spec;
}

TEST(ImportLists, PlainListsAndFlushIntoContainers) {
  PendingList list;
  list.add_bullet({TiptapNode::text_from_str("a")});
  list.add_bullet({TiptapNode::text_from_str("b")});
  std::vector<TiptapNode> out, inner;
  std::vector<std::vector<TiptapNode>*> containers{&inner};
  // With 1 the list goes into inner, the first container, and with 0 into out. Flushing also
  // clears what was pending, so c starts a list of its own and the last emit adds nothing.
  list.flush(containers, 1, out);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].type, "bulletList");
  EXPECT_EQ(inner[0].content.size(), 2u);
  list.add_ordered({TiptapNode::text_from_str("c")});
  list.flush(containers, 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, "orderedList");
  list.emit(out);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
