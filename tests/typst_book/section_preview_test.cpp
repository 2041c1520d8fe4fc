// The section preview: its markup (page box, numbering, notes, citations,
// cells left behind) and its pages through the real engine (sizes, every
// kind of document, hostile texts, a dying engine).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "../support/hostile_texts.hpp"
#include "book_index/collector.hpp"
#include "compile/book_citations.hpp"
#include "fonts/font_cache.hpp"
#include "platform/sha256.hpp"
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

// Built on the first call and then shared by every test that renders pages, so the fonts under
// .cache/fonts are loaded once. What the build writes to stderr is captured and dropped; gtest
// allows one stderr capture at a time, so the first call must not come while a test holds a
// capture of its own.
FontCachePtr section_preview_book_fonts() {
  static FontCachePtr cache = [] {
    testing::internal::CaptureStderr();
    auto c = fonts::build_shared_font_cache(fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
    testing::internal::GetCapturedStderr();
    return c;
  }();
  return cache;
}

// Made on the first call and never deleted, so no destructor runs at program exit. All tests here
// share it, the one that kills its process included, so tests that run after that one depend on
// the engine starting again.
te::TypstEngine& engine() {
  static te::TypstEngine* e = [] {
    te::EngineOptions o;
    o.name = "preview-test";
    o.compile_timeout = std::chrono::minutes(5);
    return new te::TypstEngine(o);
  }();
  return *e;
}

// The text goes into the JSON as it stands. A caller must pass quotes and backslashes already
// escaped, as PagesArePinned does with its "slashes".
std::string text_node(const std::string& t) { return R"({"type":"text","text":")" + t + "\"}"; }
std::string cite(const std::string& id) { return R"({"type":"citationRef","attrs":{"sourceId":")" + id + "\"}}"; }
// The note's content is a JSON document held as a string inside another JSON document, hence the
// backslash before each inner quote. The node carries no number, so any number in the output comes
// from counting.
constexpr const char* kNote =
    R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
    R"(\"content\":[{\"type\":\"text\",\"text\":\"A note.\"}]}]}"}})";

// Each entry is the inside of one paragraph: inline nodes already joined with commas by the
// caller. Commas between the paragraphs are added here, and an empty list gives a document with no
// content.
std::string paragraphs(const std::vector<std::string>& inline_runs) {
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < inline_runs.size(); ++i) {
    if (i) out += ",";
    out += R"({"type":"paragraph","content":[)" + inline_runs[i] + "]}";
  }
  return out + "]}";
}

// The front and back matter flags follow from the kind, but the start of a chapter follows from
// the type string. A "scene" therefore gets no chapter number, while each "chapter" gets number 1
// whatever its place in a book.
CompileDocument section_preview_doc(std::string id, std::string title, std::string type, CompileItemKind kind,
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

// Only the section, the style and the book's title, author and language are filled in. The scale,
// the book's documents and the citation sources keep their defaults until a test sets them.
PreviewInput input_of(CompileDocument section, ProjectStyleConfig style = style_of(PageSize::Us6x9)) {
  PreviewInput in;
  in.section = std::move(section);
  in.style = std::move(style);
  in.meta.title = "The Harbour";
  in.meta.author = "Ann Archer";
  in.meta.language = "en";
  return in;
}

// Every twelfth word ends a sentence: indexes 0 to 10 give "water", index 11 gives "sea.". So 900
// words make 75 whole sentences, while 700 make 58 and leave four words without a full stop. The
// fixed text keeps the page breaks repeatable.
std::string chapter_text(int words) {
  std::string t;
  for (int i = 0; i < words; ++i) t += i % 12 == 11 ? "sea. " : "water ";
  return t;
}

// The root element's width and height of an SVG page.
std::pair<std::string, std::string> svg_size(const std::string& svg) {
  xmlDocPtr d = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "page.svg", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A page that does not parse gives a text no expected width equals, so the caller's comparison
  // fails with a readable reason and the null document is never used.
  if (!d) return {"not XML", ""};
  xmlNodePtr root = xmlDocGetRootElement(d);
  auto prop = [&](const char* name) {
    // libxml2 returns a copy that the caller must free. A missing attribute comes back as null and
    // turns into an empty string, and xmlFree accepts the null.
    xmlChar* v = xmlGetProp(root, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
  };
  // Both values are std::string copies by now, so the document can be freed before they are
  // returned.
  auto out = std::make_pair(prop("width"), prop("height"));
  xmlFreeDoc(d);
  return out;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// A page with what the engine draws differently from run to run made alike:
// its group ids and its definitions' ids numbered in order of use, and the
// items of each definition list in sorted order.
std::string canonical_page(const std::string& svg) {
  // Group ids and definition ids are numbered apart, so a change in the count of one kind does not
  // shift the numbers of the other.
  std::map<std::string, std::string> tids, ids;
  auto rename = [](std::map<std::string, std::string>& names, const std::string& id) {
    // The size is read before the insertion, so the first name becomes "0", the second "1" and so
    // on. A name met again keeps the number it has, which keeps a reference and its definition in
    // step.
    auto [it, added] = names.try_emplace(id, std::to_string(names.size()));
    return it->second;
  };
  // Names by first use in the pages' content, after the definitions.
  const size_t body = svg.rfind("</defs>");
  // This pass only hands out numbers and changes no text. It starts at the last closing defs tag
  // because the definitions before it may come in any order, and numbering from them would carry
  // that order into the result. Without definitions it starts at the beginning.
  for (size_t at = body == std::string::npos ? 0 : body; at < svg.size(); ++at) {
    size_t start = 0;
    if (svg.compare(at, 7, "href=\"#") == 0) start = at + 7;
    else if (svg.compare(at, 5, "url(#") == 0) start = at + 5;
    else continue;
    // The id ends at the quote or the bracket, whichever comes first: url(#c7) and href="#c7" both
    // give c7, and so the same number.
    rename(ids, svg.substr(start, svg.find_first_of("\")", start) - start));
  }
  std::string out;
  // The second pass copies the page and swaps each id for its number. An id that the content did
  // not use, such as one named only by another definition, gets the next free number here.
  for (size_t at = 0; at < svg.size();) {
    // The blank before id= matters: without it the key would also match the tail of other
    // attribute names that end in "id".
    const char* keys[] = {"data-tid=\"", "href=\"#", "url(#", " id=\""};
    size_t key = 0;
    while (key < 4 && svg.compare(at, std::strlen(keys[key]), keys[key]) != 0) ++key;
    if (key == 4) {
      out += svg[at++];
      continue;
    }
    const size_t start = at + std::strlen(keys[key]);
    const size_t end = svg.find_first_of("\")", start);
    out += keys[key];
    out += rename(key == 0 ? tids : ids, svg.substr(start, end - start));
    // Copying goes on at the closing quote or bracket itself, which then passes through as an
    // ordinary character.
    at = end;
  }
  // Each definition list's items, sorted.
  std::string sorted;
  // Sorting must come after the renaming, because items are compared as whole strings with their
  // ids in them. With the engine's own ids the order would still differ between runs.
  size_t at = 0;
  for (size_t open; (open = out.find("<defs", at)) != std::string::npos;) {
    const size_t inner = out.find('>', open) + 1;
    const size_t close = out.find("</defs>", inner);
    // Everything up to and including the opening defs tag is copied unchanged; only what lies
    // inside the list is reordered.
    sorted.append(out, at, inner - at);
    std::vector<std::string> items;
    int depth = 0;
    size_t item = inner;
    // Goes from tag to tag and cuts an item wherever the depth is back at zero. In
    // <g><path/></g><use/> the depth runs 1, 1, 0, 0, which gives two items: the whole group and
    // the lone use. An empty list never enters the loop.
    for (size_t i = inner; i < close; i = out.find('<', i + 1)) {
      const size_t end = out.find('>', i);
      if (out[i + 1] == '/') --depth;
      else if (out[end - 1] != '/') ++depth;
      if (depth == 0) {
        items.push_back(out.substr(item, end + 1 - item));
        item = end + 1;
      }
    }
    std::sort(items.begin(), items.end());
    for (const auto& s : items) sorted += s;
    // The closing tag is left for the next append, either before the following list or after the
    // loop, so it is written exactly once.
    at = close;
  }
  sorted.append(out, at);
  return sorted;
}

}  // namespace

TEST(SectionPreview, PageBoxHasNoBleedAndAFixedSmallestGutter) {
  // The gutter is raised to 0.375 in on the 6x9 and A5 pages, where 0.25 and 0.1 are too small. A
  // larger value such as 0.6 stays as set, and Letter and A4 keep their 0.25.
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
    // A bleed is set on purpose: if it were added to the page, the width and height below would no
    // longer equal the bare trim size.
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
  auto in = input_of(section_preview_doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                         paragraphs({text_node("She came down to the water.")})));
  // With no title the markup has to fall back to "Untitled", which is checked below.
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
  // These cells outlive the call that sets them, so a value left behind would reach whatever is
  // built next.
  EXPECT_FALSE(typst_markup::typst_tls_preview_mode());
  EXPECT_FALSE(typst_markup::typst_tls_endnotes_mode());

  // The same section again, with the language and the digit style both changed. U+0661 is the
  // Arabic-Indic digit one, so the chapter number itself must be written in those digits.
  in.meta.language = "ar";
  in.style.number_digits = theme_config::NumberDigits::Arabic;
  const std::string arabic = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(arabic, "#_numbering-style.update(\"\u0661\")")) << arabic.substr(0, 400);
}

TEST(SectionPreview, EndnotesStyleWritesTheReferenceNumberOnly) {
  auto style = style_of(PageSize::Us6x9);
  style.notes.style = theme_config::NoteStyle::Endnote;
  // The two notes have identical content but must still be counted as two, giving [1] and [2]. A
  // numbering that went by the note's text would give the second the number of the first.
  auto in = input_of(section_preview_doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                         paragraphs({text_node("Water") + "," + kNote + "," + text_node(" and sky") + "," + kNote})),
                     style);
  const std::string m = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(m, "#super[1]")) << m;
  EXPECT_TRUE(contains(m, "#super[2]"));
  EXPECT_FALSE(contains(m, "<note-ref-"));
  EXPECT_FALSE(contains(m, "A note."));
  // The notes gathered during the build must be gone afterwards, or the next section would inherit
  // them.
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
      section_preview_doc("c1", "One", "chapter", CompileItemKind::Chapter, paragraphs({cite("A") + "," + cite("B")})),
      section_preview_doc("c2", "Two", "chapter", CompileItemKind::Chapter, paragraphs({cite("C")})),
  };
  // Counts the citations in the documents ahead of the given one: none before c1, and the two of
  // c1 before c2. An id the book does not have gives the total, here 3.
  EXPECT_EQ(compile::citations_before(book, "c1"), 0u);
  EXPECT_EQ(compile::citations_before(book, "c2"), 2u);
  EXPECT_EQ(compile::citations_before(book, "elsewhere"), 3u);

  // The markup the third citation of the book gets.
  auto rendered = compile::render_book_citations(book, style, sources, &engine());
  ASSERT_TRUE(rendered.has_value());
  // The markup is looked up by index in the current cells, so the rendered citations have to be
  // put there first. Indexes start at zero, which makes 2 the third citation.
  typst_markup::typst_tls_set_citations(rendered);
  auto third = typst_markup::typst_tls_citation_markup(2);
  auto first = typst_markup::typst_tls_citation_markup(0);
  // Cleared before the preview is built, so that the numbers found there come from the build's own
  // work and not from what this test left in the cells.
  typst_markup::typst_tls_set_citations(std::nullopt);
  ASSERT_TRUE(third && first);
  // If both citations had the same markup, finding one and missing the other would prove nothing.
  ASSERT_NE(third->first, first->first);

  auto in = input_of(book[1], style);
  // The input holds a pointer to the book, so the book must outlive the build.
  in.book_documents = &book;
  in.citation_sources = sources;
  const std::string m = build_preview_markup(in, engine());
  EXPECT_TRUE(contains(m, third->first)) << m.substr(m.size() - 600);
  EXPECT_FALSE(contains(m, first->first));

  // Without the book the section's own first citation is the first.
  auto alone = input_of(book[1], style);
  alone.citation_sources = sources;
  const std::string own = build_preview_markup(alone, engine());
  // A book made of c2 alone gives the expected markup: there, the same citation stands at index 0
  // instead of 2.
  auto own_rendered = compile::render_book_citations({book[1]}, style, sources, &engine());
  typst_markup::typst_tls_set_citations(own_rendered);
  auto own_first = typst_markup::typst_tls_citation_markup(0);
  typst_markup::typst_tls_set_citations(std::nullopt);
  ASSERT_TRUE(own_first);
  EXPECT_TRUE(contains(own, own_first->first));
}

TEST(SectionPreview, PagesAreSizedInPixelsForEveryTrimSize) {
  // A page measures its inches times 96 pixels times the scale: 6 in gives 576 at scale 1 and 1152
  // at scale 2. At 0.5 the size stays 576 by 864, so a scale below 1 does not shrink the page.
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
  // Long enough to fill at least two pages, so that the size is checked on following pages as well
  // as on the first.
  const auto chapter = section_preview_doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                           paragraphs({text_node(chapter_text(900))}));
  for (const auto& c : cases) {
    auto in = input_of(chapter, style_of(c.size));
    in.scale = c.scale;
    auto pages = render_preview(in, section_preview_book_fonts(), engine());
    ASSERT_TRUE(pages.ok()) << pages.error();
    ASSERT_GE(pages->size(), 2u);
    for (const auto& p : *pages) {
      auto [w, h] = svg_size(p);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
}

// The pages' bytes, pinned by their digests (what the engine varies from run
// to run made alike): a chapter over several pages with a note and text
// beyond ASCII, at two display scales, and a drop-capped chapter on another
// trim size.
TEST(SectionPreview, PagesArePinned) {
  // The slashes are doubly escaped: C++ turns them into \" and the JSON reader into a plain quote.
  // The ampersand and the angle brackets have to be escaped again in the SVG.
  const std::string runs = text_node(chapter_text(700)) + "," + kNote + "," +
                           text_node("\u00dcber \u2014 na\u00efve \u201cquoted\u201d \u2767 \\\"slashes\\\" & <tags>") +
                           "," + text_node(chapter_text(200));
  const auto chapter = section_preview_doc("c1", "The Light", "chapter", CompileItemKind::Chapter, paragraphs({runs, runs}));
  auto capped = style_of(PageSize::Us5x8);
  capped.first_para = theme_config::FirstPara::DropCap;
  // One digest per page in page order, each ending in a newline. An added or lost page therefore
  // fails the comparison too, not only a changed one: both 6x9 cases expect six pages and the 5x8
  // case eight.
  struct Case {
    const char* name;
    ProjectStyleConfig style;
    float scale;
    const char* digests;
  } cases[] = {
      {"6x9", style_of(PageSize::Us6x9), 1.0f,
       "b71df5eefa8fa34059c2acef1010dc408206e65bead0454c91933eeb23e0ded9\n"
       "892627f19f83a15236377f5365c5c917eef24edf965535d0dc673577deeb9390\n"
       "ffdae5b25129d396e5f3db9b0dabd9ba7f352d1b3b1613c8bf82f150e2d0e99e\n"
       "04fdb8cc0634bde46ee63e266dd9c30665e5fdfc3e84f794fe8a88955e253525\n"
       "7dc38e004748174d8328451e1315b520337610aa7f9bb6d889a33252f5cdf8a2\n"
       "973fc82c60425f684a5775285e2ad9212a55c71f7b9af7989236263296848293\n"},
      {"6x9 at 2", style_of(PageSize::Us6x9), 2.0f,
       "d841aecc08d271e3ddf409f68077c04664e22442bbc2ce791b1f7d44dccaa191\n"
       "a31a6d389eb705b41daea2a099d1619b24fb484fb0963af4b714fe764110f9e4\n"
       "a444c03352fc33e49dd7cfc9b464768740bf492db744becd5fa115d978d6acbf\n"
       "9c3cd9e0c0d1f506af0f65c388183c9bcce40dee6f6abd86067e7cf5fd3ceba8\n"
       "d131a96a7063cb1702938453488ca1c2b544027ad27a8efee6fd3ebe1228cf60\n"
       "3131f3d564cdb21bc85f8ac305d1466204545d874e09936bd7e4ea3bbe323987\n"},
      {"5x8 drop cap", capped, 1.0f,
       "7049b95447ec3c1ea2bc4d6ecb970d6773b641d22575a55826a1b3b797c73d08\n"
       "20c9a18d507e8dbc63d1e7f4a9a41126ef85d43490bfaaa5971b66821eb13d09\n"
       "ae7c6c9f60173a158b1b99981b454cb42633317d31f33d7d5229fc36e9af7edc\n"
       "c9599ba2bbf55c4aa7ae61abe2525e8d8f84cae56e4c846a41f6ad46e54f927d\n"
       "7fe8b05a9472dbf98136fc497c1b9da9604fc73bbf112baae779cb9692c58914\n"
       "7fd0fb43675f8544f9a8c43eafdb30668ca6289427494a68a417fa9140f20d4f\n"
       "72dacac26d25466178b75fbf43d58ed0ef21ced476d9374d69431232ed0a3e7a\n"
       "269c58ef55c637d93835082e9b10f0dd008f13ce49785ef6ba35d9ad1cfc7d95\n"},
  };
  for (const auto& c : cases) {
    auto in = input_of(chapter, c.style);
    in.scale = c.scale;
    auto pages = render_preview(in, section_preview_book_fonts(), engine());
    ASSERT_TRUE(pages.ok()) << c.name << ": " << pages.error();
    std::string got;
    // The digest is taken of the canonical page, because the raw bytes differ between runs even
    // when the drawing is the same.
    for (const auto& p : *pages) got += platform::sha256_hex(canonical_page(p)) + "\n";
    EXPECT_EQ(got, c.digests) << c.name;
  }
}

TEST(SectionPreview, EveryKindOfDocumentPreviews) {
  const std::string text = paragraphs({text_node("Harbour lights at dusk over the quiet water.")});
  std::vector<CompileDocument> book = {
      section_preview_doc("t", "The Harbour", "title_page", CompileItemKind::FrontMatter),
      section_preview_doc("r", "Copyright", "copyright", CompileItemKind::FrontMatter),
      section_preview_doc("d", "Dedication", "dedication", CompileItemKind::FrontMatter, text),
      section_preview_doc("e", "Epigraph", "epigraph", CompileItemKind::FrontMatter, text),
      section_preview_doc("f", "Foreword", "foreword", CompileItemKind::FrontMatter, text),
      section_preview_doc("toc", "Contents", "toc", CompileItemKind::FrontMatter),
      section_preview_doc("p", "Part One", "part", CompileItemKind::Part),
      section_preview_doc("c1", "The Light", "chapter", CompileItemKind::Chapter, text),
      section_preview_doc("s", "A Scene", "scene", CompileItemKind::Scene, text),
      section_preview_doc("i", "Picture", "full_page_image", CompileItemKind::FullPageImage),
      section_preview_doc("g", "Glossary", "glossary", CompileItemKind::BackMatter, text),
      section_preview_doc("x", "Index", "index", CompileItemKind::BackMatter),
  };
  // A failed ASSERT inside a lambda returns from the lambda only, so the remaining documents are
  // still checked. The label says which one failed.
  auto check = [&](const CompileDocument& d, const ProjectStyleConfig& style, const std::string& what) {
    auto in = input_of(d, style);
    in.book_documents = &book;
    auto pages = render_preview(in, section_preview_book_fonts(), engine());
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
    // Small caps have a switch of their own besides the choice of opening, so it is turned on for
    // that opening alone.
    style.small_caps.enabled = opening == theme_config::FirstPara::SmallCaps;
    // Index 7 is the chapter "The Light". It is picked by position, so a document added ahead of
    // it in the list above would change what is tested.
    check(book[7], style, name);
  }
}

TEST(SectionPreview, HostileMetadataAndTitlesPreview) {
  for (auto t : test_support::kHostileTexts) {
    const std::string hostile(t);
    // The hostile text goes into the title, not the body: text_node does not escape, and a quote
    // in it would break the JSON before the preview was reached.
    auto d = section_preview_doc("c1", hostile, "chapter", CompileItemKind::Chapter, paragraphs({text_node("Plain words.")}));
    auto in = input_of(d);
    in.meta.title = hostile;
    in.meta.author = hostile;
    auto pages = render_preview(in, section_preview_book_fonts(), engine());
    ASSERT_TRUE(pages.ok()) << hostile << ": " << pages.error();
    // A text that tries to read a file is shown as it is written.
    if (contains(hostile, "read(\"/etc/hostname")) {
      bool shown = false;
      // The quotes in a page may be written as entities or as plain characters, so both spellings
      // count.
      for (const auto& p : *pages) shown = shown || contains(p, "read(&quot;/etc/hostname&quot;)") ||
                                       contains(p, "read(\"/etc/hostname\")");
      EXPECT_TRUE(shown) << hostile;
    }
  }
}

TEST(SectionPreview, ADyingEngineIsALayoutPanicAndTheNextPreviewWorks) {
  std::string long_text;
  // One paragraph of 16,000 words, to keep the engine busy well past the moment of the kill.
  for (int i = 0; i < 40; ++i) long_text += (i ? "," : "") + text_node(chapter_text(400));
  auto in = input_of(section_preview_doc("c1", "Long", "chapter", CompileItemKind::Chapter, paragraphs({long_text})));
  // The host started and its fonts loaded, so that the kill lands in a run.
  ASSERT_TRUE(render_preview(input_of(section_preview_doc("w", "Warm", "chapter", CompileItemKind::Chapter,
                                          paragraphs({text_node("Warm.")}))),
                             section_preview_book_fonts(), engine())
                  .ok());
  // Written by this thread and read by the killer, hence atomic.
  std::atomic<bool> done{false};
  // Waits until the engine is busy, lets the run get 30 ms under way, then kills once and ends. If
  // the engine is never seen busy, the flag ends the loop instead.
  std::thread killer([&] {
    while (!done) {
      if (engine().busy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // There may be no process at this moment, so the id is checked before the signal is sent.
        // SIGKILL cannot be caught, so the engine process gets no chance to answer.
        if (auto pid = engine().process_id()) ::kill(*pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto r = render_preview(in, section_preview_book_fonts(), engine());
  // Set before the join, which could otherwise wait forever for a killer that never saw a busy
  // engine. The join in turn comes before the first ASSERT, because returning with a thread still
  // joinable would terminate the program.
  done = true;
  killer.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Typst layout panic during preview render.");

  // Uses the same engine object with no repair by the test, so a new process has to be started by
  // the call itself.
  auto next = render_preview(input_of(section_preview_doc("c2", "Short", "chapter", CompileItemKind::Chapter,
                                          paragraphs({text_node("Calm.")}))),
                             section_preview_book_fonts(), engine());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_FALSE(next->empty());
}
