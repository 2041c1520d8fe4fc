// The codex as a typeset PDF: the markup's fixed pieces and escapes, then the
// PDF compiled by the engine and read with pdfinfo, pdffonts and pdftotext.
#include <gtest/gtest.h>

#include "../support/hostile_texts.hpp"
#include "../typst_markup/engine_support.hpp"
#include "codex_export/codex_pdf.hpp"
#include "export_support.hpp"

namespace parvel::codex_export {
namespace {

namespace fs = std::filesystem;
using test_support::count_of;

SheetEntry codex_pdf_entry(std::string name, std::string section = {}) {
  SheetEntry e;
  e.name = std::move(name);
  e.section = std::move(section);
  return e;
}

TEST(CodexPdfMarkup, SmallPieces) {
  EXPECT_EQ(typst_string_array({}), "()");
  EXPECT_EQ(typst_string_array({"one"}), "(\"one\", )");
  EXPECT_EQ(typst_string_array({"a\"b", "c\\d"}), "(\"a\\\"b\", \"c\\\\d\", )");
  const std::pair<const char*, const char*> initials[] = {
      {"Ada", "A"}, {"Ada King Lovelace", "AL"}, {"\u00DFtra\u00DFe", "SS"}, {"  ", "\u00B7"}, {"\u00E9mile zola", "\u00C9Z"}};
  for (auto [name, want] : initials) EXPECT_EQ(sheet_initials(name), want) << name;
}

TEST(CodexPdfMarkup, TitlesFooterAndEmptyBooks) {
  CodexBook book;
  book.title = "  ";
  std::string m = write_codex_pdf(book);
  EXPECT_EQ(m.rfind("\n#set document(title: \"Codex\")\n", 0), 0u);
  EXPECT_NE(m.find("tracking: 0.08em)[#\"Codex\"]),"), std::string::npos);
  EXPECT_NE(m.find("#show heading: it => box(height: 0pt, width: 0pt, clip: true, hide(it))\n\n"), std::string::npos);
  EXPECT_NE(m.find("[This Codex is empty.]]"), std::string::npos);
  EXPECT_EQ(m.find("#page(footer: none)"), std::string::npos);

  book.front_matter = true;
  m = write_codex_pdf(book);
  EXPECT_NE(m.find("#set document(title: \"Codex \u2014 Codex\")"), std::string::npos);
  EXPECT_NE(m.find("size: 42pt, weight: \"semibold\")[#\"\"]"), std::string::npos) << "blank title stays blank";
  EXPECT_NE(m.find("#outline(title: none, depth: 2)\n]\n#counter(page).update(1)\n"), std::string::npos);

  book.front_matter = false;
  book.title = "Saga \"One\"";
  book.entries = {codex_pdf_entry(" Ada "), codex_pdf_entry("Bo")};
  m = write_codex_pdf(book);
  EXPECT_NE(m.find("#set document(title: \"Ada\")"), std::string::npos);
  EXPECT_NE(m.find("[#\"Saga \\\"One\\\"\"]"), std::string::npos);
  EXPECT_EQ(count_of(m, "#pagebreak()"), 1u);
  EXPECT_EQ(count_of(m, "#heading(level: 2)"), 2u);
  EXPECT_EQ(m.find("#heading(level: 1)"), std::string::npos);
}

TEST(CodexPdfMarkup, SectionsMentionsAndFields) {
  SheetEntry a = codex_pdf_entry("Ada", "Allies");
  a.appears_in = {{"One", 2}, {"Two", 3}, {"Three", 0}};
  a.aliases = {"Bo", ""};
  a.identity = {{"Age", " 41 ", true}};
  a.groups = {{"", {{"Eyes", "grey", false}, {"Story", "Long\n\n ago ", true}}}, {"None", {{"x", " ", false}}}};
  a.description = "Only paragraph.";
  SheetEntry b = codex_pdf_entry("Bo", "");
  b.appears_in = {{"One", 1}};
  CodexBook book;
  book.title = "Saga";
  book.front_matter = true;
  book.entries = {a, b, codex_pdf_entry("Cy", "Allies"), codex_pdf_entry("Di", "Allies ")};
  const std::string m = write_codex_pdf(book);
  EXPECT_EQ(count_of(m, "#heading(level: 1)[#\"Allies\"]"), 2u) << "Allies, blank, Allies: one; then Allies-with-space";
  EXPECT_NE(m.find("[5 mentions across 2 chapters]"), std::string::npos);
  EXPECT_NE(m.find("[1 mention across 1 chapter]"), std::string::npos);
  EXPECT_NE(m.find("  mention(\"One\", 2),\n  mention(\"Two\", 3),\n)"), std::string::npos);
  EXPECT_NE(m.find("[also known as #\"Bo \u00B7 \"]"), std::string::npos);
  EXPECT_NE(m.find("  vital(\"Age\", \"41\"),"), std::string::npos) << "long identity fields are still facts";
  EXPECT_NE(m.find("#untitledhead()\n#grid(columns: (1fr, 1fr)"), std::string::npos);
  EXPECT_NE(m.find(")\n#v(6pt)\n#longfield(\"Story\", (\"Long\", \"ago\", ))"), std::string::npos);
  EXPECT_EQ(m.find("None"), std::string::npos);
  EXPECT_NE(m.find("#lede((\"Only paragraph.\", ))"), std::string::npos);
  EXPECT_NE(m.find("initials-box(\"A\", 32mm, rgb(\"#8a7a63\").lighten(78%), rgb(\"#8a7a63\").darken(12%)),"),
            std::string::npos);
}

TEST(CodexPdfMarkup, PicturePathsAreEscapedStrings) {
  test_support::TempDir dir;
  const fs::path root = dir.path / "my \\ \"books\"";
  fs::create_directories(root / ".parvel-assets");
  ASSERT_TRUE(platform::write_file(root / ".parvel-assets" / "ada.png", test_support::grey_png(4, 4)).ok());
  SheetEntry e = codex_pdf_entry("Ada");
  e.portrait = "C:\\Pictures\\ada.png";
  CodexBook book;
  book.title = "Saga";
  book.project_root = root.string();
  book.entries = {e};
  const std::string m = write_codex_pdf(book);
  const std::string want = "  portrait-box(\"" + dir.path.string() + "/my \\\\ \\\"books\\\"/.parvel-assets/ada.png\", 32mm),";
  EXPECT_NE(m.find(want), std::string::npos) << m.substr(m.find("#heading(level: 2)"));
  book.project_root.clear();
  EXPECT_EQ(write_codex_pdf(book).find("  portrait-box("), std::string::npos);
}

class CodexPdfEngine : public ::testing::Test {
 protected:
  static std::string compile(const CodexBook& book) {
    auto pdf = compile_codex_pdf(book, test_support::builtin_test_fonts());
    EXPECT_TRUE(pdf.ok()) << pdf.error();
    return pdf.ok() ? *pdf : std::string();
  }
  static std::string tool(const std::string& command, const std::string& pdf) {
    test_support::TempDir dir;
    const auto path = dir.path / "codex.pdf";
    EXPECT_TRUE(platform::write_file(path, pdf).ok());
    return test_support::shell_output(command + " '" + path.string() + "' 2>&1");
  }
};

TEST_F(CodexPdfEngine, BookWithPicturesFontsAndTitle) {
  test_support::TempDir dir;
  const fs::path root = dir.path / "pics \\ \"x\"";
  fs::create_directories(root / "Images");
  ASSERT_TRUE(platform::write_file(root / "Images" / "ada.png", test_support::grey_png(64, 64)).ok());
  SheetEntry a = codex_pdf_entry("Ada Lovelace", "Allies");
  a.portrait = "ada.png";
  a.role = "mentor";
  a.role_color = "#A1b2C3";
  a.gallery = {"ada.png", "missing.png"};
  a.appears_in = {{"One", 2}, {"Two", 3}};
  a.identity = {{"Age", "36", false}};
  CodexBook book;
  book.title = "Saga";
  book.front_matter = true;
  book.project_root = root.string();
  book.entries = {a, codex_pdf_entry("Bo \"the\" \\ Brave", "Foes")};
  const std::string pdf = compile(book);
  ASSERT_FALSE(pdf.empty());
  const std::string info = tool("pdfinfo", pdf);
  EXPECT_NE(info.find("Saga \u2014 Codex"), std::string::npos) << info;
  const std::string fonts = tool("pdffonts", pdf);
  for (const char* family : {"EBGaramond", "CormorantGaramond", "Inter"})
    EXPECT_NE(fonts.find(family), std::string::npos) << family << "\n" << fonts;
  const std::string text = test_support::normalised_text(test_support::pdf_text(pdf));
  for (const char* want : {"Contents", "Ada Lovelace", "5 mentions across 2 chapters", "Bo \"the\" \\ Brave"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_NE(tool("pdfimages -list", pdf).find("64    64"), std::string::npos);
}

TEST_F(CodexPdfEngine, EmptyLooseBookAndHostileNames) {
  CodexBook book;
  book.title = "";
  std::string pdf = compile(book);
  EXPECT_NE(tool("pdfinfo", pdf).find("Title:           Codex"), std::string::npos);
  EXPECT_NE(test_support::pdf_text(pdf).find("This Codex is empty."), std::string::npos);

  // Every hostile text in every place a sheet shows text, in one book.
  book.front_matter = true;
  book.title = std::string(test_support::kHostileTexts[9]);
  for (std::string_view hostile : test_support::kHostileTexts) {
    const std::string t(hostile);
    SheetEntry e = codex_pdf_entry(t, t);
    e.summary = e.role = e.description = t;
    e.aliases = {t};
    e.identity = {{t, t, false}};
    e.groups = {{t, {{t, t, true}}}};
    e.appears_in = {{t, 1}};
    book.entries.push_back(e);
  }
  pdf = compile(book);
  ASSERT_FALSE(pdf.empty());
  const std::string text = test_support::pdf_text(pdf);
  EXPECT_NE(text.find("#read(\"/etc/hostname\")"), std::string::npos) << "shown, not run";
  EXPECT_NE(test_support::normalised_text(text).find("Price $5 and $6"), std::string::npos);
}

}  // namespace
}  // namespace parvel::codex_export
