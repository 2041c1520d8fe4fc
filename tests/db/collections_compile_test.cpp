/*
 * These tests pass small literal inputs to the compile collectors and compare the whole result, or
 * its size and telling fields, with a hand-worked answer. Where a collector needs a decision or a
 * conversion, the test supplies it as a lambda, and an empty optional from that lambda means the
 * item is left out. The documents, PDF objects, persons and runs are local structs, so the
 * collectors depend on member names and not on the program's own types. Several results hold
 * pointers into the input, which is why those inputs are named variables that outlive the checks.
 */
#include <gtest/gtest.h>

#include "db/collections_compile.hpp"

using namespace parvel;
using namespace parvel::db;

using Strings = std::vector<std::string>;

namespace {

// The fields of a compile document that the helpers read.
struct Doc {
  std::string id;
  std::string title;
  std::string doc_type = "chapter";
  bool starts_chapter = false;
  std::optional<std::string> book_title;
  // Not empty by default, so the front matter test can tell a cleared content from one that was
  // copied.
  std::string content = "{\"type\":\"doc\"}";
};

// The braces fill the fields by position, so a new field placed before book_title shifts these
// values. The content is not listed and keeps its default.
Doc chapter(std::string id, std::string title) { return Doc{std::move(id), std::move(title), "chapter", true, std::nullopt}; }
Doc page(std::string id, std::string title, std::string type) {
  return Doc{std::move(id), std::move(title), std::move(type), false, std::nullopt};
}

// A stand-in for the PDF reader's objects.
struct PdfObject {
  // The value can be read whatever the kind is, so a Name holding 0 looks like a number unless
  // isInteger and isReal are asked first.
  enum Kind { Integer, Real, Name } kind;
  double value = 0;
  bool isInteger() const { return kind == Integer; }
  bool isReal() const { return kind == Real; }
  long long getIntValue() const { return static_cast<long long>(value); }
  double getNumericValue() const { return value; }
};

struct Person {
  std::string family;
  std::string given;
};

}  // namespace

TEST(CollectionsCompile, ListedDocumentsKeepTheirPositions) {
  const std::vector<Doc> docs = {page("p", "Preface", "preface"), chapter("c", "One"),
                                 page("e", "Epigraph", "epigraph")};
  // A lambda without captures converts to this plain function pointer. The preface flag therefore
  // has to arrive as an argument and cannot be captured.
  bool (*listed)(const Doc&, bool) = [](const Doc& d, bool include_preface) {
    return d.doc_type == "preface" ? include_preface : d.starts_chapter;
  };
  auto off = collect_nav_documents(docs, false, listed);
  ASSERT_EQ(off.size(), 1u);
  // The number is the position in the full list, not in the result: the chapter is the first hit
  // but still reports 1, because the preface sits at 0.
  EXPECT_EQ(off[0].first, 1u);
  // The pointer refers to the caller's element, so docs must not be resized or destroyed while the
  // result is in use.
  EXPECT_EQ(off[0].second, &docs[1]);
  auto on = collect_contents_page_documents(docs, true, listed);
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].first, 0u);
  EXPECT_EQ(on[1].first, 1u);
}

TEST(CollectionsCompile, DocumentOrderWarningsNameTheFrontMatter) {
  const std::vector<Doc> docs = {chapter("c1", "Prologue"), page("t", "Title Page", "title_page"),
                                 page("d", "Dedication", "dedication")};
  const std::span<const Doc> all(docs);
  const Strings front = collect_titles_of_flagged_documents(all, [](const Doc& d) { return !d.starts_chapter; });
  EXPECT_EQ(front, (Strings{"Title Page", "Dedication"}));

  // The one chapter stands before both front matter pages. That gives a single warning, attached
  // to the chapter, and not one for each page that follows it.
  auto warnings = collect_document_order_warnings(all, "Title Page, Dedication");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, "document_order");
  EXPECT_EQ(warnings[0].doc_id, std::optional<std::string>("c1"));
  EXPECT_TRUE(warnings[0].message.starts_with("\u201cPrologue\u201d is a chapter document"));
  // The second argument is quoted in the message between parentheses, so the caller must pass the
  // titles already joined.
  EXPECT_NE(warnings[0].message.find("(Title Page, Dedication)."), std::string::npos);
  // Without its first element the list holds no chapter, so nothing is out of order even though a
  // title text is given.
  EXPECT_TRUE(collect_document_order_warnings(all.subspan(1), "x").empty());
}

TEST(CollectionsCompile, PerItemStepsLeaveOutWhatGivesNothing) {
  const std::vector<Doc> docs = {chapter("a", "A"), chapter("b", "B"), chapter("c", "C")};
  auto warnings = collect_citation_warnings(docs, [](const Doc& d) -> std::optional<shared::ExportWarning> {
    if (d.id == "b") return std::nullopt;
    return shared::ExportWarning{"citation", d.title, d.id};
  });
  ASSERT_EQ(warnings.size(), 2u);
  // Index 1 is "c" because the refused "b" leaves no gap: three documents give two warnings.
  EXPECT_EQ(warnings[1].doc_id, std::optional<std::string>("c"));

  auto prepared = collect_epub_prepared_documents(docs, [](const Doc& d) -> std::optional<Doc> {
    if (d.id == "a") return std::nullopt;
    Doc copy = d;
    copy.title += "*";
    return copy;
  });
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_EQ(prepared[0].title, "B*");

  // Two usable names, one empty and one that the lookup below cannot find. The same list goes to
  // all four image collectors to show where they differ.
  const Strings gallery = {"a.png", "", "missing.png", "b.jpg"};
  const auto found = [](const std::string& name) -> std::optional<std::string> {
    if (name.empty() || name.starts_with("missing")) return std::nullopt;
    return "/book/" + name;
  };
  EXPECT_EQ(collect_codex_pdf_images(gallery, found), (Strings{"/book/a.png", "/book/b.jpg"}));
  EXPECT_EQ(collect_codex_docx_images(gallery, found).size(), 2u);
  // This callback refuses empty names and never looks for a file, so missing.png stays in, unlike
  // in the two checks above.
  EXPECT_EQ(collect_codex_markdown_images(gallery, "Mara",
                                          [&](std::string_view file, std::string_view alt) -> std::optional<std::string> {
                                            if (file.empty()) return std::nullopt;
                                            return "![" + std::string(alt) + "](" + std::string(file) + ")";
                                          }),
            (Strings{"![Mara](a.png)", "![Mara](missing.png)", "![Mara](b.jpg)"}));

  // Empty image names are never handed to the copy step.
  Strings asked;
  const Strings copied = collect_copied_codex_images(gallery, [&](const std::string& name) -> std::optional<std::string> {
    asked.push_back(name);
    // The second arm is spelled as an optional because the conditional operator finds no common
    // type for nullopt and a plain string.
    return name == "b.jpg" ? std::nullopt : std::optional<std::string>("copy-" + name);
  });
  // b.jpg is asked for and refused, so it shows up here but not among the copied names.
  EXPECT_EQ(asked, (Strings{"a.png", "missing.png", "b.jpg"}));
  EXPECT_EQ(copied, (Strings{"copy-a.png", "copy-missing.png"}));
}

TEST(CollectionsCompile, EpubImageEntriesOnlyForRenamedPictures) {
  using Pair = std::pair<std::string, std::string>;
  const Strings images = {"a.png", "b.png", "c.tif", "d.png"};
  // b could not be prepared; a kept its name; c became c.jpg; d is missing a prepared slot.
  const std::vector<std::optional<std::string>> prepared = {"a.png", std::nullopt, "c.jpg"};
  // Images and prepared names are paired by index. The callback drops a.png as unchanged, which
  // leaves the c.tif pair as the one entry.
  const auto entries = collect_epub_image_entries(images, prepared, [](const std::string& old, const std::string& now) {
    return old == now ? std::nullopt : std::optional<Pair>(Pair{"../Images/" + old, "../Images/" + now});
  });
  EXPECT_EQ(entries, (std::vector<Pair>{{"../Images/c.tif", "../Images/c.jpg"}}));
}

TEST(CollectionsCompile, FrontMatterItemsOfOneBookPart) {
  Doc a = chapter("a", "A");
  a.book_title = "Part One";
  Doc b = chapter("b", "B");
  b.book_title = "Part Two";
  Doc c = chapter("c", "C");
  Doc d = chapter("d", "D");
  d.book_title = "part one";
  // Titles are compared exactly: "part one" does not match "Part One", and a document without a
  // book title belongs to no part.
  const auto items = collect_front_matter_items(std::vector<Doc>{a, b, c, d}, "Part One");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "a");
  EXPECT_EQ(items[0].content, "");
}

TEST(CollectionsCompile, NumbersAsFloats) {
  using K = PdfObject::Kind;
  auto box = collect_numbers_as_f32(std::vector<PdfObject>{{K::Integer, 0}, {K::Integer, 0}, {K::Integer, 612},
                                                           {K::Real, 792.5}});
  ASSERT_TRUE(box.has_value());
  // Exact comparison works here because 792.5 has an exact float form.
  EXPECT_EQ(*box, (std::vector<float>{0.f, 0.f, 612.f, 792.5f}));
  // One object that is not a number rejects the whole list; it is not skipped, as that would shift
  // the later numbers.
  EXPECT_FALSE(
      collect_numbers_as_f32(std::vector<PdfObject>{{K::Integer, 0}, {K::Integer, 0}, {K::Name, 0}, {K::Integer, 1}}));
  // An empty list is a success with no numbers, which differs from the empty optional of a
  // rejected list.
  EXPECT_EQ(collect_numbers_as_f32(std::vector<PdfObject>{}), std::optional<std::vector<float>>(std::vector<float>{}));
}

TEST(CollectionsCompile, CodexTextsAndPersons) {
  const auto escape = [](const std::string& t) { return "<" + t + ">"; };
  // A line holding just a no-break space counts as blank too, so a test for ASCII spaces alone
  // would fail here. Kept lines are escaped one by one.
  EXPECT_EQ(collect_escaped_markdown_lines(Strings{"Ann", "", "  ", "\u00a0", "B b"}, escape), (Strings{"<Ann>", "<B b>"}));

  // "others" without a given name is dropped, while "Plato" without one is kept and gets no comma.
  EXPECT_EQ(collect_bibtex_person_names(std::vector<Person>{{"Doe", "Jane"}, {"others", ""}, {"Plato", ""}}),
            (Strings{"Doe, Jane", "Plato"}));
  // With a given name, "others" is treated as an ordinary family name.
  EXPECT_EQ(collect_bibtex_person_names(std::vector<Person>{{"others", "X"}}), (Strings{"others, X"}));
}

TEST(CollectionsCompile, BibtexSourcesKeepEveryEntryAndConvertFourFields) {
  struct Entry {
    std::string key, title;
  };
  const std::vector<Entry> entries = {{"a", "A--B"}, {"b", ""}, {"c", "C"}};
  const auto sources = collect_bibtex_citation_sources(
      entries,
      [](const Entry& e) {
        shared::CitationSource s;
        s.id = e.key;
        s.title = e.title;
        s.container_title = e.title;
        s.publisher = "P--Q";
        s.note = "--";
        // Given the same dashes as the note, so that the check on the year shows this field
        // bypassing the conversion.
        s.year = "--";
        return s;
      },
      [](const std::string& t) {
        std::string out = t;
        if (auto at = out.find("--"); at != std::string::npos) out.replace(at, 2, "\u2013");
        return out;
      });
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].title, "A\u2013B");
  EXPECT_EQ(sources[0].container_title, "A\u2013B");
  EXPECT_EQ(sources[0].publisher, "P\u2013Q");
  EXPECT_EQ(sources[0].note, "\u2013");
  EXPECT_EQ(sources[0].year, "--");
  // The entry with an empty title still has its place, so sources line up with entries by index.
  EXPECT_EQ(sources[1].id, "b");
}

TEST(CollectionsCompile, CitationNamesUncitedSourcesAndDocxRuns) {
  // Names: blank ones skipped; at most three comma parts, the last keeping
  // further commas; a name the renderer refuses is left out.
  const auto parts = collect_parsed_citation_names(
      Strings{"Doe, Jane", "  ", "Doe, Jane, Jr., III", ", Nobody", "Plato"},
      [](const std::vector<std::string_view>& p) -> std::optional<std::vector<std::string>> {
        if (p[0].empty()) return std::nullopt;
        // The views are copied into strings because the names they point into are temporaries that
        // end with this statement, while the parts are read afterwards.
        return std::vector<std::string>(p.begin(), p.end());
      });
  // Parts are not trimmed: " Jane" keeps the space after its comma. ", Nobody" has an empty first
  // part and is refused by the callback.
  EXPECT_EQ(parts, (std::vector<Strings>{{"Doe", " Jane"}, {"Doe", " Jane", " Jr., III"}, {"Plato"}}));

  // Uncited sources: only those marked, and only when no reference names them.
  std::vector<shared::CitationSource> sources(3);
  sources[0].id = "a";
  sources[0].include_uncited = true;
  sources[1].id = "b";
  sources[2].id = "c";
  sources[2].include_uncited = true;
  struct Ref {
    std::string source_id;
  };
  auto ids = [](const std::vector<const shared::CitationSource*>& kept) {
    Strings out;
    for (const auto* s : kept) out.push_back(s->id);
    return out;
  };
  EXPECT_EQ(ids(collect_uncited_sources(sources, std::vector<Ref>{})), (Strings{"a", "c"}));
  // "c" is marked but cited, so it goes; "x" names no source and changes nothing. "b" is absent
  // both times because it is not marked.
  EXPECT_EQ(ids(collect_uncited_sources(sources, std::vector<Ref>{{"c"}, {"x"}})), (Strings{"a"}));

  // DOCX runs: empty pieces give none; italic, bold and underline carried.
  struct Props {
    std::optional<std::string> font_ascii, font_hansi;
    std::optional<uint32_t> size;
    bool italic = false, bold = false, underline = false;
  };
  struct Run {
    Props props;
    std::string body;
    void text(const std::string& t) { body = t; }
  };
  struct Piece {
    std::string text;
    bool italic = false, bold = false, underline = false, small_caps = false;
  };
  // The run type is a template argument because nothing in the parameters reveals it. It needs a
  // props member and a text() method, as above.
  const auto runs = collect_citation_docx_runs<Run>(
      std::vector<Piece>{{"", true}, {"Smith", true, false, true}, {"2020", false, false, false, true}}, "Times", 24);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].body, "Smith");
  EXPECT_TRUE(runs[0].props.italic && runs[0].props.underline && !runs[0].props.bold);
  EXPECT_EQ(runs[0].props.font_hansi, std::optional<std::string>("Times"));
  EXPECT_EQ(runs[0].props.size, std::optional<uint32_t>(24));
  EXPECT_FALSE(runs[1].props.italic || runs[1].props.bold || runs[1].props.underline);  // small capitals: plain
}
