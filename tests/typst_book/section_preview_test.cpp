// The section preview: its markup (page box, numbering, notes, citations,
// cells left behind) and its pages through the real engine (sizes, every
// kind of document, hostile texts, a dying engine).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../support/hostile_texts.hpp"
#include "book_index/collector.hpp"
#include "compile/book_citations.hpp"
#include "fonts/font_cache.hpp"
#include "typst_engine/book/section_preview.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/typst_engine.hpp"

using namespace parvel;
using namespace parvel::typst_book;
using compile::CompileItemKind;
using theme_config::PageSize;
using theme_config::ProjectStyleConfig;
namespace fs = std::filesystem;
namespace te = parvel::typst_engine;

namespace {

FontCachePtr book_fonts() {
  static FontCachePtr cache = [] {
    testing::internal::CaptureStderr();
    auto c = fonts::build_shared_font_cache(fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
    testing::internal::GetCapturedStderr();
    return c;
  }();
  return cache;
}

te::TypstEngine& engine() {
  static te::TypstEngine* e = [] {
    te::EngineOptions o;
    o.name = "preview-test";
    o.compile_timeout = std::chrono::minutes(5);
    return new te::TypstEngine(o);
  }();
  return *e;
}

std::string text_node(const std::string& t) { return R"({"type":"text","text":")" + t + "\"}"; }
std::string cite(const std::string& id) { return R"({"type":"citationRef","attrs":{"sourceId":")" + id + "\"}}"; }
constexpr const char* kNote =
    R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
    R"(\"content\":[{\"type\":\"text\",\"text\":\"A note.\"}]}]}"}})";

std::string paragraphs(const std::vector<std::string>& inline_runs) {
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < inline_runs.size(); ++i) {
    if (i) out += ",";
    out += R"({"type":"paragraph","content":[)" + inline_runs[i] + "]}";
  }
  return out + "]}";
}

CompileDocument doc(std::string id, std::string title, std::string type, CompileItemKind kind,
                    std::string content = R"({"type":"doc","content":[]})") {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = std::move(type);
  d.kind = kind;
  d.content = std::move(content);
  d.is_front_matter = kind == CompileItemKind::FrontMatter;
  d.is_back_matter = kind == CompileItemKind::BackMatter;
  d.starts_chapter = d.doc_type == "chapter";
  if (d.starts_chapter) d.chapter_number = 1;
  return d;
}

ProjectStyleConfig style_of(PageSize size) {
  ProjectStyleConfig s = theme_config::default_project_style();
  s.print_specs.page_size = size;
  return s;
}

PreviewInput input_of(CompileDocument section, ProjectStyleConfig style = style_of(PageSize::Us6x9)) {
  PreviewInput in;
  in.section = std::move(section);
  in.style = std::move(style);
  in.meta.title = "The Harbour";
  in.meta.author = "Ann Archer";
  in.meta.language = "en";
  return in;
}

std::string chapter_text(int words) {
  std::string t;
  for (int i = 0; i < words; ++i) t += i % 12 == 11 ? "sea. " : "water ";
  return t;
}

// The root element's width and height of an SVG page.
std::pair<std::string, std::string> svg_size(const std::string& svg) {
  xmlDocPtr d = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "page.svg", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!d) return {"not XML", ""};
  xmlNodePtr root = xmlDocGetRootElement(d);
  auto prop = [&](const char* name) {
    xmlChar* v = xmlGetProp(root, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
  };
  auto out = std::make_pair(prop("width"), prop("height"));
  xmlFreeDoc(d);
  return out;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

TEST(SectionPreview, PageBoxHasNoBleedAndAFixedSmallestGutter) {
  struct Case {
    PageSize size;
    float inner;
    float expected_inner;
  } cases[] = {
      {PageSize::Us6x9, 0.25f, 0.375f},       {PageSize::UsLetter, 0.25f, 0.25f},
      {PageSize::A4, 0.25f, 0.25f},           {PageSize::Us5x8, 0.6f, 0.6f},
      {PageSize::A5, 0.1f, 0.375f},
  };
  for (const auto& c : cases) {
    auto specs = style_of(c.size).print_specs;
    specs.margin_inner_in = c.inner;
    specs.bleed_size_in = 0.125f;
    specs.margin_top_in = 0.7f;
    specs.margin_outer_in = 0.6f;
    const auto g = preview_geometry(specs);
    EXPECT_FLOAT_EQ(g.inside, c.expected_inner) << static_cast<int>(c.size);
    EXPECT_FLOAT_EQ(g.width, typst_markup::trim_width(c.size));
    EXPECT_FLOAT_EQ(g.height, typst_markup::trim_height(c.size));
    EXPECT_FLOAT_EQ(g.top, 0.7f);
    EXPECT_FLOAT_EQ(g.outside, 0.6f);
  }
}

TEST(SectionPreview, MarkupIsTheIsolatedSectionWithItsNumbering) {
  auto in = input_of(doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                         paragraphs({text_node("She came down to the water.")})));
  in.meta.title = "";
  const std::string m = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(m, "#_numbering-style.update(\"1\")\n#_isolated-preview.update(true)\n")) << m;
  EXPECT_FALSE(contains(m, "linebreaks: \"simple\""));
  EXPECT_FALSE(contains(m, "// font directory"));
  EXPECT_TRUE(contains(m, "Untitled"));
  EXPECT_TRUE(contains(m, "#chapter-header(num-str: \"1\", title: \"The Light\""));
  EXPECT_TRUE(contains(m, "#text(\"water.\")"));
  // The preview never turns to an odd page before the section.
  EXPECT_FALSE(contains(m, "to: \"odd\""));
  // The cells are left as a build leaves them.
  EXPECT_FALSE(typst_markup::typst_tls_citations().has_value());
  EXPECT_FALSE(typst_markup::typst_tls_preview_mode());
  EXPECT_FALSE(typst_markup::typst_tls_endnotes_mode());

  in.meta.language = "ar";
  in.style.number_digits = theme_config::NumberDigits::Arabic;
  const std::string arabic = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(arabic, "#_numbering-style.update(\"\u0661\")")) << arabic.substr(0, 400);
}

TEST(SectionPreview, EndnotesStyleWritesTheReferenceNumberOnly) {
  auto style = style_of(PageSize::Us6x9);
  style.notes.style = theme_config::NoteStyle::Endnote;
  auto in = input_of(doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                         paragraphs({text_node("Water") + "," + kNote + "," + text_node(" and sky") + "," + kNote})),
                     style);
  const std::string m = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(m, "#super[1]")) << m;
  EXPECT_TRUE(contains(m, "#super[2]"));
  EXPECT_FALSE(contains(m, "<note-ref-"));
  EXPECT_FALSE(contains(m, "A note."));
  EXPECT_TRUE(typst_markup::typst_tls_endnotes().empty());
}

TEST(SectionPreview, CitationNumbersContinueThoseOfTheBook) {
  std::vector<shared::CitationSource> sources(3);
  const char* ids[] = {"A", "B", "C"};
  const char* names[] = {"Archer, Ann", "Baker, Bob", "Cole, Cy"};
  for (size_t i = 0; i < 3; ++i) {
    sources[i].id = ids[i];
    sources[i].title = std::string("Title ") + ids[i];
    sources[i].authors = {names[i]};
    sources[i].year = "200" + std::to_string(i);
  }
  auto style = style_of(PageSize::Us6x9);
  style.citations.enabled = true;
  std::vector<CompileDocument> book = {
      doc("c1", "One", "chapter", CompileItemKind::Chapter, paragraphs({cite("A") + "," + cite("B")})),
      doc("c2", "Two", "chapter", CompileItemKind::Chapter, paragraphs({cite("C")})),
  };
  EXPECT_EQ(compile::citations_before(book, "c1"), 0u);
  EXPECT_EQ(compile::citations_before(book, "c2"), 2u);
  EXPECT_EQ(compile::citations_before(book, "elsewhere"), 3u);

  // The markup the third citation of the book gets.
  auto rendered = compile::render_book_citations(book, style, sources, &engine());
  ASSERT_TRUE(rendered.has_value());
  typst_markup::typst_tls_set_citations(rendered);
  auto third = typst_markup::typst_tls_citation_markup(2);
  auto first = typst_markup::typst_tls_citation_markup(0);
  typst_markup::typst_tls_set_citations(std::nullopt);
  ASSERT_TRUE(third && first);
  ASSERT_NE(third->first, first->first);

  auto in = input_of(book[1], style);
  in.book_documents = &book;
  in.citation_sources = sources;
  const std::string m = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(m, third->first)) << m.substr(m.size() - 600);
  EXPECT_FALSE(contains(m, first->first));

  // Without the book the section's own first citation is the first.
  auto alone = input_of(book[1], style);
  alone.citation_sources = sources;
  const std::string own = build_preview_markup(alone, engine());
  auto own_rendered = compile::render_book_citations({book[1]}, style, sources, &engine());
  typst_markup::typst_tls_set_citations(own_rendered);
  auto own_first = typst_markup::typst_tls_citation_markup(0);
  typst_markup::typst_tls_set_citations(std::nullopt);
  ASSERT_TRUE(own_first);
  EXPECT_TRUE(contains(own, own_first->first));
}

TEST(SectionPreview, PagesAreSizedInPixelsForEveryTrimSize) {
  struct Case {
    PageSize size;
    float scale;
    const char* width;
    const char* height;
  } cases[] = {
      {PageSize::Us6x9, 1.0f, "576", "864"},
      {PageSize::Us6x9, 0.5f, "576", "864"},
      {PageSize::Us6x9, 2.0f, "1152", "1728"},
      {PageSize::Us5x8, 1.0f, "480", "768"},
  };
  const auto chapter = doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                           paragraphs({text_node(chapter_text(900))}));
  for (const auto& c : cases) {
    auto in = input_of(chapter, style_of(c.size));
    in.scale = c.scale;
    auto pages = render_preview(in, book_fonts(), engine());
    ASSERT_TRUE(pages.ok()) << pages.error();
    ASSERT_GE(pages->size(), 2u);
    for (const auto& p : *pages) {
      auto [w, h] = svg_size(p);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
}

TEST(SectionPreview, EveryKindOfDocumentPreviews) {
  const std::string text = paragraphs({text_node("Harbour lights at dusk over the quiet water.")});
  std::vector<CompileDocument> book = {
      doc("t", "The Harbour", "title_page", CompileItemKind::FrontMatter),
      doc("r", "Copyright", "copyright", CompileItemKind::FrontMatter),
      doc("d", "Dedication", "dedication", CompileItemKind::FrontMatter, text),
      doc("e", "Epigraph", "epigraph", CompileItemKind::FrontMatter, text),
      doc("f", "Foreword", "foreword", CompileItemKind::FrontMatter, text),
      doc("toc", "Contents", "toc", CompileItemKind::FrontMatter),
      doc("p", "Part One", "part", CompileItemKind::Part),
      doc("c1", "The Light", "chapter", CompileItemKind::Chapter, text),
      doc("s", "A Scene", "scene", CompileItemKind::Scene, text),
      doc("i", "Picture", "full_page_image", CompileItemKind::FullPageImage),
      doc("g", "Glossary", "glossary", CompileItemKind::BackMatter, text),
      doc("x", "Index", "index", CompileItemKind::BackMatter),
  };
  auto check = [&](const CompileDocument& d, const ProjectStyleConfig& style, const std::string& what) {
    auto in = input_of(d, style);
    in.book_documents = &book;
    auto pages = render_preview(in, book_fonts(), engine());
    ASSERT_TRUE(pages.ok()) << what << ": " << pages.error();
    EXPECT_FALSE(pages->empty()) << what;
  };
  for (const auto& d : book) check(d, style_of(PageSize::Us6x9), d.doc_type);

  const std::pair<theme_config::FirstPara, const char*> openings[] = {
      {theme_config::FirstPara::DropCap, "drop cap"},
      {theme_config::FirstPara::RaisedCap, "raised cap"},
      {theme_config::FirstPara::SmallCaps, "small caps"},
  };
  for (const auto& [opening, name] : openings) {
    auto style = style_of(PageSize::Us6x9);
    style.first_para = opening;
    style.small_caps.enabled = opening == theme_config::FirstPara::SmallCaps;
    check(book[7], style, name);
  }
}

TEST(SectionPreview, HostileMetadataAndTitlesPreview) {
  for (auto t : test_support::kHostileTexts) {
    const std::string hostile(t);
    auto d = doc("c1", hostile, "chapter", CompileItemKind::Chapter, paragraphs({text_node("Plain words.")}));
    auto in = input_of(d);
    in.meta.title = hostile;
    in.meta.author = hostile;
    auto pages = render_preview(in, book_fonts(), engine());
    ASSERT_TRUE(pages.ok()) << hostile << ": " << pages.error();
    // A text that tries to read a file is shown as it is written.
    if (contains(hostile, "read(\"/etc/hostname")) {
      bool shown = false;
      for (const auto& p : *pages) shown = shown || contains(p, "read(&quot;/etc/hostname&quot;)") ||
                                       contains(p, "read(\"/etc/hostname\")");
      EXPECT_TRUE(shown) << hostile;
    }
  }
}

TEST(SectionPreview, ADyingEngineIsALayoutPanicAndTheNextPreviewWorks) {
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += (i ? "," : "") + text_node(chapter_text(400));
  auto in = input_of(doc("c1", "Long", "chapter", CompileItemKind::Chapter, paragraphs({long_text})));
  // The host started and its fonts loaded, so that the kill lands in a run.
  ASSERT_TRUE(render_preview(input_of(doc("w", "Warm", "chapter", CompileItemKind::Chapter,
                                          paragraphs({text_node("Warm.")}))),
                             book_fonts(), engine())
                  .ok());
  std::atomic<bool> done{false};
  std::thread killer([&] {
    while (!done) {
      if (engine().busy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (auto pid = engine().process_id()) ::kill(*pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto r = render_preview(in, book_fonts(), engine());
  done = true;
  killer.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Typst layout panic during preview render.");

  auto next = render_preview(input_of(doc("c2", "Short", "chapter", CompileItemKind::Chapter,
                                          paragraphs({text_node("Calm.")}))),
                             book_fonts(), engine());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_FALSE(next->empty());
}
