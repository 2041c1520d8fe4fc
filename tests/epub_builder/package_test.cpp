// The package writer: scenes cut onto pages of their own, the identifier and
// language, the package document, the navigation documents, the fonts, and
// whole archives read back entry by entry.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "../support/temp_dir.hpp"
#include "epub_builder/font_embedding.hpp"
#include "epub_builder/navigation.hpp"
#include "epub_builder/package.hpp"
#include "epub_builder/package_document.hpp"
#include "epub_builder/scene_split.hpp"
#include "package_fixture.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/build_state.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using namespace epub_test;
using shared::ExportTarget;
namespace fs = std::filesystem;
namespace tmk = parvel::typst_markup;

namespace {

class Package : public ::testing::Test {
 protected:
  void SetUp() override { reset_build(); }

  std::string build(const std::vector<CompileDocument>& docs, const compile::CompileRequest& r,
                    const theme_config::ProjectStyleConfig& s) {
    auto bytes = write_epub(r, docs, s, font_table());
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
  }
  std::string build(const std::vector<CompileDocument>& docs, const compile::CompileRequest& r) {
    return build(docs, r, style);
  }

  // The idrefs of the spine, joined by spaces.
  static std::string spine_of(const std::string& epub) {
    const std::string opf = entry_text(epub, "OEBPS/content.opf");
    std::string out;
    static const std::regex ref("<itemref idref=\"([^\"]+)\"/>");
    for (auto it = std::sregex_iterator(opf.begin(), opf.end(), ref); it != std::sregex_iterator(); ++it)
      out += (out.empty() ? "" : " ") + (*it)[1].str();
    return out;
  }

  theme_config::ProjectStyleConfig style = theme_config::default_project_style();
};

// ---- Scenes on new pages ----

TEST_F(Package, ScenesAreCutIntoSectionsThatFindTheirHeadingsAgain) {
  std::vector<CompileDocument> docs;
  for (int i = 1; i <= 4; ++i) docs.push_back(chapter("d" + std::to_string(i), "C", doc_json({para("x")}), i));
  docs.push_back(chapter("cut", "Cut", doc_json({para("one"), kSceneBreak, para("two"), para("three")}), 5));
  docs.push_back(chapter("after", "After", doc_json({para("y")}), 6));

  const SplitDocuments on = split_documents_at_scene_breaks(docs, true);
  ASSERT_EQ(on.documents.size(), 7u);
  EXPECT_EQ(on.node_offsets, (std::vector<uint64_t>{0, 0, 0, 0, 0, 2, 0}));
  EXPECT_EQ(on.document_map.at("cut"), 5u);
  EXPECT_EQ(on.document_map.at("after"), 7u);
  EXPECT_EQ(on.anchor_map, (std::map<std::string, uint32_t>{{"cut#h-1", 5}, {"cut#h-3", 6}, {"cut#h-4", 6}}));
  EXPECT_EQ(on.documents[4].content, doc_json({para("one")}));
  EXPECT_EQ(on.documents[5].content, doc_json({para("two"), para("three")}));
  EXPECT_EQ(on.documents[4].chapter_number, 5);
  EXPECT_TRUE(on.documents[4].starts_chapter);
  EXPECT_EQ(on.documents[5].chapter_number, std::nullopt);
  EXPECT_FALSE(on.documents[5].starts_chapter);
  EXPECT_EQ(on.documents[5].id, "cut");
  EXPECT_EQ(on.documents[5].title, "Cut");

  const SplitDocuments off = split_documents_at_scene_breaks(docs, false);
  EXPECT_EQ(off.documents, docs);
  EXPECT_EQ(off.node_offsets, std::vector<uint64_t>(6, 0));
  EXPECT_EQ(off.document_map.at("cut"), 5u);
  EXPECT_TRUE(off.anchor_map.empty());
}

TEST_F(Package, WhatIsNeverCutAndWhereEmptyPiecesStay) {
  const std::string rule = R"({"type":"horizontalRule"})";
  struct Case {
    CompileDocument doc;
    size_t pieces;
    std::vector<uint64_t> offsets;
  };
  CompileDocument front = special("f", "Preface", "preface", true);
  front.content = doc_json({para("a"), kSceneBreak, para("b")});
  CompileDocument back = special("b", "Afterword", "acknowledgments", false);
  back.content = front.content;
  const Case cases[] = {
      {front, 1, {0}},
      {back, 1, {0}},
      {chapter("x", "X", "not json"), 1, {0}},
      {chapter("x", "X", R"({"type":"doc"})"), 1, {0}},
      {chapter("x", "X", doc_json({para("a")})), 1, {0}},
      {chapter("x", "X", doc_json({kSceneBreak, para("a")})), 2, {0, 1}},
      {chapter("x", "X", doc_json({para("a"), rule})), 2, {0, 2}},
      {chapter("x", "X", doc_json({para("a"), rule, kSceneBreak, para("b")})), 3, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    const SplitDocuments s = split_documents_at_scene_breaks({c.doc}, true);
    EXPECT_EQ(s.documents.size(), c.pieces) << c.doc.content;
    EXPECT_EQ(s.node_offsets, c.offsets) << c.doc.content;
    EXPECT_EQ(s.document_map.at(c.doc.id), 1u);
  }
  // The later of two documents with one id wins the document map.
  const SplitDocuments twice = split_documents_at_scene_breaks({chapter("x", "A", ""), chapter("x", "B", "")}, true);
  EXPECT_EQ(twice.document_map.at("x"), 2u);
}

// ---- Identifier and language ----

TEST_F(Package, IdentifierFromTheIsbnElseAUuid) {
  EXPECT_EQ(epub_identifier("978-3-16-148410-0"), "urn:isbn:9783161484100");
  EXPECT_EQ(epub_identifier("0-306-40615-x"), "urn:isbn:030640615X");
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const char* isbn : {"978316148410", "03064X615X", "", "ISBN"})
    EXPECT_TRUE(std::regex_match(epub_identifier(isbn), uuid)) << isbn << " " << epub_identifier(isbn);
  EXPECT_NE(epub_identifier(""), epub_identifier(""));
}

TEST_F(Package, LanguageBecomesALanguageTag) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "en"},           {"en_US", "en-US"}, {"de-CH-1996", "de-CH-1996"}, {"zh-Hant-TW", "zh-Hant-TW"},
      {"english!", "en"},     {"e n", "en"},      {"1en", "en"},                {"en--US", "en"},
      {"en-", "en"},          {"abcdefghi", "en"}, {"fr_", "en"},               {"ar", "ar"},
  };
  for (const auto& [given, tag] : cases) EXPECT_EQ(epub_language_tag(given), tag) << given;
}

// ---- Package document ----

PackageDocument package_of(ExportTarget target) {
  PackageDocument p;
  p.title = "Salt & Pepper";
  p.author = "A <B>";
  p.language = "en";
  p.year = "2024";
  p.identifier = "urn:isbn:9783161484100";
  p.manifest = {{"nav", "Text/nav.xhtml", "application/xhtml+xml", "nav"},
                {"section-0001", "Text/section-0001.xhtml", "application/xhtml+xml", std::nullopt}};
  p.spine = {{"section-0001", "Text/section-0001.xhtml"}};
  p.target = target;
  p.modified = "2026-12-17T10:00:00Z";
  return p;
}

TEST_F(Package, PackageDocumentTemplate) {
  PackageDocument p = package_of(ExportTarget::Generic);
  p.publisher = "P & Q";
  p.cover_id = "img-cover-jpg";
  EXPECT_EQ(write_package_document(p),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"book-id\" version=\"3.0\">\n"
            "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "<dc:identifier id=\"book-id\">urn:isbn:9783161484100</dc:identifier>\n"
            "<dc:title>Salt &amp; Pepper</dc:title>\n"
            "<dc:creator>A &lt;B&gt;</dc:creator>\n"
            "<dc:language>en</dc:language>\n"
            "<dc:date>2024</dc:date>\n"
            "    <dc:publisher>P &amp; Q</dc:publisher>\n"
            "    <dc:rights>All rights reserved.</dc:rights>\n"
            "    <meta property=\"dcterms:modified\">2026-12-17T10:00:00Z</meta>\n"
            "    <meta property=\"schema:accessMode\">textual</meta>\n"
            "    <meta property=\"schema:accessibilityFeature\">structuralNavigation</meta>\n"
            "    <meta property=\"schema:accessibilityFeature\">readingOrder</meta>\n"
            "    <meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
            "    <meta property=\"schema:accessibilityHazard\">none</meta>\n"
            "    <meta property=\"schema:accessModeSufficient\">textual</meta>\n"
            "    <meta name=\"cover\" content=\"img-cover-jpg\"/>\n"
            "  </metadata>\n"
            "<manifest>\n"
            "    <item id=\"nav\" href=\"Text/nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
            "    <item id=\"section-0001\" href=\"Text/section-0001.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
            "  </manifest>\n"
            "<spine toc=\"ncx\">\n"
            "    <itemref idref=\"section-0001\"/>\n"
            "  </spine>\n"
            "</package>");
}

TEST_F(Package, AppleMetadataAndRightToLeftSpine) {
  const std::string prefix =
      " prefix=\"ibooks: http://vocabulary.itunes.apple.com/rdf/ibooks/vocabulary-extensions-1.0/\"";
  const std::string fonts_meta = "<meta name=\"ibooks:specified-fonts\" content=\"true\"/>\n"
                                 "    <meta property=\"ibooks:specified-fonts\">true</meta>\n";
  for (ExportTarget t : {ExportTarget::Generic, ExportTarget::Kindle, ExportTarget::Apple, ExportTarget::Kobo,
                         ExportTarget::Print}) {
    for (bool fonts : {false, true}) {
      PackageDocument p = package_of(t);
      p.fonts_embedded = fonts;
      const std::string opf = write_package_document(p);
      const bool apple = t == ExportTarget::Apple;
      EXPECT_EQ(opf.find(prefix) != std::string::npos, apple);
      EXPECT_EQ(opf.find(fonts_meta) != std::string::npos, apple && fonts);
      EXPECT_EQ(opf.find("publisher"), std::string::npos);
    }
  }
  reset_build("ar");
  EXPECT_NE(write_package_document(package_of(ExportTarget::Generic))
                .find("<spine toc=\"ncx\" page-progression-direction=\"rtl\">"),
            std::string::npos);
}

TEST_F(Package, AccessibilityCountsImages) {
  struct Case {
    std::vector<const char*> alts;  // nullptr: an image counted without description (fpb)
    bool visual, alternative_text, sufficient;
  };
  const Case cases[] = {
      {{}, false, false, true},
      {{"a map", "a face"}, true, true, true},
      {{"a map", nullptr}, true, false, false},
      {{"a map", " "}, true, false, false},
  };
  for (const Case& c : cases) {
    reset_build();
    for (const char* alt : c.alts) alt ? tmk::epub_tls_count_image_with_alt(alt) : tmk::epub_tls_count_image();
    const std::string opf = write_package_document(package_of(ExportTarget::Generic));
    EXPECT_EQ(opf.find("accessMode\">visual") != std::string::npos, c.visual);
    EXPECT_EQ(opf.find("alternativeText") != std::string::npos, c.alternative_text);
    EXPECT_EQ(opf.find("accessModeSufficient\">textual") != std::string::npos, c.sufficient);
  }
}

// ---- Fonts ----

fonts::BuiltinFontFile face(const std::string& stem, const std::string& variant, const std::string& bytes) {
  return {stem, variant, std::make_shared<const std::string>(bytes)};
}

struct FontCase {
  theme_config::ProjectStyleConfig style = theme_config::default_project_style();
  std::optional<fs::path> custom;
};

std::vector<std::string> ids_of(const EmbeddedFonts& f) {
  std::vector<std::string> out;
  for (const auto& e : f.entries) out.push_back(e.id + " " + e.path);
  return out;
}

TEST_F(Package, FontsAndTheirIds) {
  fonts::SharedFontCache table;
  table.body_files["lora"] = {face("lora", "regular", "R"), face("lora", "italic", "I"), face("lora", "bold", "B"),
                              face("lora", "bold-italic", "BI")};
  table.body_files["cinzel"] = {face("cinzel", "regular", "C"), face("cinzel", "bold", "C")};
  table.body_files["amiri"] = {face("amiri", "regular", "A"), face("amiri", "italic", "AI"),
                               face("amiri", "bold", "AB")};
  table.heading_files = table.body_files;
  std::vector<std::string> written;
  const FontFileSink sink = [&](std::string_view path, std::string_view) {
    written.emplace_back(path);
    return Status{};
  };
  auto embed = [&](const theme_config::ProjectStyleConfig& s, const std::optional<fs::path>& custom = std::nullopt) {
    written.clear();
    auto r = embed_epub_fonts(s, custom, &table, sink);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : EmbeddedFonts{};
  };

  theme_config::ProjectStyleConfig s = theme_config::default_project_style();
  s.body_font = *fonts::body_font_from_stem("lora");
  s.header_font = theme_config::HeaderFont::None;
  s.drop_cap.use_heading_font = false;
  EmbeddedFonts lora = embed(s);
  EXPECT_EQ(ids_of(lora), (std::vector<std::string>{
                              "font-body-regular OEBPS/fonts/lora-regular.ttf",
                              "font-body-italic OEBPS/fonts/lora-italic.ttf",
                              "font-body-bold OEBPS/fonts/lora-bold.ttf",
                              "font-body-bold_italic OEBPS/fonts/lora-bold-italic.ttf",
                          }));
  EXPECT_EQ(written.size(), 4u);
  EXPECT_EQ(lora.bold_face_families, (std::set<std::string, std::less<>>{"lora"}));
  EXPECT_EQ(lora.file_names().count("lora-bold-italic.ttf"), 1u);

  // A heading font equal to the body font adds nothing; another one adds its
  // files, and a bold file equal to the regular one is no bold face.
  s.header_font = static_cast<theme_config::HeaderFont>(static_cast<size_t>(s.body_font) + 1);
  EXPECT_EQ(embed(s).entries.size(), 4u);
  s.header_font = static_cast<theme_config::HeaderFont>(*fonts::builtin_font_index("cinzel") + 1);
  s.advanced_elements.blockquote.font_family = "lora";
  s.advanced_elements.verse.font_family = "amiri";
  s.advanced_elements.inset_block.font_family = "amiri";
  EmbeddedFonts more = embed(s);
  EXPECT_EQ(ids_of(more).size(), 9u);
  EXPECT_EQ(ids_of(more)[4], "font-hdr-regular OEBPS/fonts/cinzel-regular.ttf");
  EXPECT_EQ(ids_of(more)[6], "font-elem-amiri-regular OEBPS/fonts/amiri-regular.ttf");
  EXPECT_EQ(more.bold_face_families, (std::set<std::string, std::less<>>{"lora", "amiri"}));
  EXPECT_EQ(bold_note_keys(s), (std::pair<std::string, std::string>{"cinzel", "lora"}));

  // Right to left on an amiri body adds nothing new; on lora the regular and
  // bold amiri faces.
  rtl::set_rtl_for_language("ar", false);
  s = theme_config::default_project_style();
  s.header_font = theme_config::HeaderFont::None;
  s.body_font = *fonts::body_font_from_stem("amiri");
  EXPECT_EQ(embed(s).entries.size(), 3u);
  s.body_font = *fonts::body_font_from_stem("lora");
  std::vector<std::string> rtl = ids_of(embed(s));
  ASSERT_EQ(rtl.size(), 6u);
  EXPECT_EQ(rtl[4], "font-rtl-regular OEBPS/fonts/amiri-regular.ttf");
  EXPECT_EQ(rtl[5], "font-rtl-bold OEBPS/fonts/amiri-bold.ttf");
  rtl::set_rtl_for_language("en", false);

  // A custom body font with two of its four files; a stem that could leave
  // the folder is left out.
  test_support::TempDir dir;
  std::ofstream(dir.path / "myfont-regular.ttf") << "r";
  std::ofstream(dir.path / "myfont-italic.ttf") << "i";
  s.custom_body_font = theme_config::CustomFontSpec{"myfont", "My Font"};
  s.custom_header_font = theme_config::CustomFontSpec{"../myfont", "Evil"};
  EmbeddedFonts custom = embed(s, dir.path);
  const auto custom_ids = ids_of(custom);
  ASSERT_EQ(custom_ids.size(), 6u);
  EXPECT_EQ(custom_ids[4], "font-custom-body-regular OEBPS/fonts/myfont-regular.ttf");
  EXPECT_EQ(custom_ids[5], "font-custom-body-italic OEBPS/fonts/myfont-italic.ttf");
  EXPECT_EQ(custom.bold_face_families.count("myfont"), 0u);
  s.drop_cap.use_heading_font = false;
  EXPECT_EQ(bold_note_keys(s), (std::pair<std::string, std::string>{"../myfont", "myfont"}));
  EXPECT_EQ(embed(s).entries.size(), 4u);  // no custom folder: no custom files
}

// The book's fonts are read from the folder when the book asks for them,
// without the rest of the cache: the archive is the same, byte for byte, as
// one made from a cache whose every font was read first.
TEST_F(Package, FontsReadOnDemandMakeTheSameArchive) {
  const fs::path folder = fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts";
  theme_config::ProjectStyleConfig s = theme_config::default_project_style();
  s.book_metadata.isbn = "978-3-16-148410-0";  // a fixed identifier
  s.body_font = *fonts::body_font_from_stem("lora");
  s.header_font = static_cast<theme_config::HeaderFont>(*fonts::builtin_font_index("cinzel") + 1);
  s.advanced_elements.verse.font_family = "amiri";
  const std::vector<CompileDocument> docs{chapter("c1", "One", doc_json({para("Words of the first chapter.")}), 1)};
  auto archive = [&](const std::shared_ptr<fonts::SharedFontCache>& cache) {
    reset_build();
    auto bytes = write_epub(request(), docs, s, cache.get());
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
  };
  // Entry by entry: the archive's entry times and the package's
  // modification time are the clock's.
  auto entries = [](const std::string& epub) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& name : entry_names(epub)) {
      std::string text = entry_text(epub, name);
      if (name == "OEBPS/content.opf")
        text = std::regex_replace(text, std::regex("<meta property=\"dcterms:modified\">[^<]*</meta>"), "");
      out.emplace_back(name, std::move(text));
    }
    return out;
  };
  auto on_demand = fonts::build_shared_font_cache(folder, std::nullopt);
  const std::string lazy = archive(on_demand);
  EXPECT_FALSE(on_demand->built()) << "an e-book needs no font book";
  auto whole = fonts::build_shared_font_cache(folder, std::nullopt);
  testing::internal::CaptureStderr();
  whole->faces();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(entries(lazy) == entries(archive(whole)));
  for (const std::string stem : {"lora", "cinzel", "amiri"}) {
    for (std::string_view variant : fonts::kVariantNames) {
      const std::string name = "OEBPS/fonts/" + stem + "-" + std::string(variant) + ".ttf";
      // A missing style stands in with the regular file.
      auto file = fonts::read_font_variant(folder, stem, variant);
      if (!file.ok()) file = fonts::read_font_variant(folder, stem, "regular");
      ASSERT_TRUE(file.ok()) << file.error();
      EXPECT_TRUE(entry_text(lazy, name) == *file) << name;
    }
  }
}

// ---- Navigation ----

TEST_F(Package, NavigationOfABookThatListsNothing) {
  std::vector<CompileDocument> docs{special("c", "Copyright", "copyright", false)};
  docs[0].is_back_matter = false;
  docs[0].kind = compile::CompileItemKind::Chapter;
  tmk::epub_tls_set_anchor_set_a({{"c", 1}});
  const NavigationBuild b{"T & U", "section-0001.xhtml"};
  const std::string nav = write_nav_document(docs, style, false, b);
  EXPECT_NE(nav.find("<ol class=\"toc-list\">\n      <li><a href=\"section-0001.xhtml\">T &amp; U</a></li>\n  </ol>"),
            std::string::npos)
      << nav;
  EXPECT_EQ(nav.find("landmarks"), std::string::npos);
  const std::string ncx = write_ncx_document("T & U", "id", docs, style, b);
  EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"1\"/>"), std::string::npos);
  EXPECT_NE(ncx.find("<navLabel><text>T &amp; U</text></navLabel>\n      <content src=\"Text/section-0001.xhtml\"/>"),
            std::string::npos)
      << ncx;
  EXPECT_NE(write_nav_document(docs, style, true, b).find(
                "<li><a epub:type=\"toc\" href=\"contents.xhtml\">Table of Contents</a></li>"),
            std::string::npos);
}

TEST_F(Package, LandmarksFollowTheSectionNumbersOfTheBuild) {
  CompileDocument cover = special("cover", "Cover", "title_page", true);
  cover.title_image_path = "cover.jpg";
  std::vector<CompileDocument> docs{cover, chapter("a", "A", doc_json({para("a"), kSceneBreak, para("b")}), 1),
                                    special("t", "Contents", "toc", true), chapter("b", "B", doc_json({para("b")}), 2)};
  const SplitDocuments split = split_documents_at_scene_breaks(docs, true);
  tmk::epub_tls_set_anchor_set_a(split.document_map);
  tmk::epub_tls_set_anchor_set_b(split.anchor_map);
  const std::string nav = write_nav_document(docs, style, true, {"T", "section-0001.xhtml"});
  EXPECT_NE(nav.find("      <li><a epub:type=\"cover\" href=\"section-0001.xhtml\">Cover</a></li>\n"
                     "      <li><a epub:type=\"toc\" href=\"section-0004.xhtml\">Table of Contents</a></li>\n"
                     "      <li><a epub:type=\"bodymatter\" href=\"section-0002.xhtml\">Start of Content</a></li>\n"
                     "  </ol>\n</nav>\n</body>\n</html>"),
            std::string::npos)
      << nav;
  EXPECT_NE(nav.find("<li><a href=\"section-0005.xhtml\">B</a></li>"), std::string::npos) << nav;
  EXPECT_NE(nav.find("<h1>Contents</h1>"), std::string::npos);
  EXPECT_NE(nav.find("<title>Table of Contents</title>"), std::string::npos);
}

}  // namespace
