// Every escape in its own context, through the real engine: the hostile texts
// compile, the typeset text shows them literally, and no file is read.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/hostile_texts.hpp"
#include "engine_support.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/inline.hpp"
#include "typst_engine/warm_up.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::test_support;

namespace {

// Writes each hostile text through one of several contexts, compiles all texts of a context as a
// single document and compares the text read back from the PDF with the input. The context table
// pairs a writer function with a flag that tells whether its text should be visible, so one loop
// covers them all. Markers numbered by text index cut the page text into one piece per input. The
// other two tests send font families, colours and the warm-up markup through the same compile
// call. A failed compile stops the test and prints the markup that caused it.
struct Context {
  const char* name;
  std::string (*write)(std::string_view text);
  bool shows_text;  // comments show nothing
};

// Writes the text twice, inside the brackets of a block and again as a paragraph of its own, so
// the escape has to hold both before a closing bracket and at the start of a line.
std::string in_content(std::string_view t) { return "#block[" + escape_markup_text(t) + "]\n\n" + escape_markup_text(t); }
std::string in_short_content(std::string_view t) { return "#text(size: 10pt)[" + typst_escape(t) + "]"; }
std::string in_string(std::string_view t) { return "#text(\"" + typst_string_escape(t) + "\")"; }
// A line break left in the text would end the comment and let the rest be read as markup. The word
// on the next line shows that the comment stops where it should and swallows nothing more.
std::string in_comment(std::string_view t) { return "// " + typst_comment_text(t) + "\n#text(\"after\")"; }
// Goes through typst_text with a code mark, because that function chooses between a backtick run
// and a raw call depending on the text.
std::string in_code_run(std::string_view t) {
  return typst_text(tiptap::TiptapNode::text_with_marks(t, {tiptap::TiptapMark("code")}));
}

const Context kContexts[] = {
    {"content", in_content, true},       {"short content", in_short_content, true}, {"string", in_string, true},
    {"comment", in_comment, false},      {"code run", in_code_run, true},
};

// The hostile texts, plus copies that aim at a file of our own holding a token
// (the system's host name may be too short to look for).
std::vector<std::string> texts_with_secret(const std::string& secret_path) {
  std::vector<std::string> out;
  for (std::string_view t : kHostileTexts) {
    out.emplace_back(t);
    std::string s(t);
    // A text that names kReadTarget is added a second time with the first occurrence replaced by
    // the path of the secret file. The unchanged text stays in the list as well.
    if (auto at = s.find(kReadTarget); at != std::string::npos) {
      s.replace(at, kReadTarget.size(), secret_path);
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace

TEST(EscapesThroughTheEngine, HostileTextsShowLiterallyAndReadNothing) {
  TempDir dir;
  const std::string secret_path = (dir.path / "secret.txt").string();
  const std::string token = "TOKEN-4f1c9a-NEVER-PRINTED";
  {
    // The unnamed stream is destroyed at the end of the statement, so the token is on disk before
    // a compile could try to read it.
    std::ofstream(secret_path) << token;
  }
  const auto texts = texts_with_secret(secret_path);
  for (const auto& ctx : kContexts) {
    // With automatic height the page grows with its content, so no page break falls inside a text.
    std::string markup = "#set page(width: 8in, height: auto, margin: 0.5in)\n#set text(font: \"EB Garamond\")\n";
    for (size_t i = 0; i < texts.size(); ++i) {
      // Blank lines keep the markers and the text under test in separate paragraphs. The markers
      // are string literals and depend on none of the escapes being tested.
      markup += "\n#text(\"BEGIN" + std::to_string(i) + "\")\n\n" + ctx.write(texts[i]) + "\n\n#text(\"END" +
                std::to_string(i) + "\")\n";
    }
    auto run = typst_engine::run_typst_compile_catching_panics(typst_engine::BookWorld::make(markup, builtin_test_fonts()),
                                                               markup_test_engine());
    ASSERT_TRUE(run.ok()) << ctx.name << ": " << run.error() << "\n" << markup;
    const std::string text = normalised_text(pdf_text(run->pdf));
    // The copies that aim at the secret file could bring this token onto the page if their read
    // call ran as code.
    EXPECT_EQ(text.find(token), std::string::npos) << ctx.name;
    for (size_t i = 0; i < texts.size(); ++i) {
      // The blank at the end keeps BEGIN1 from matching BEGIN10. The end marker needs no such
      // guard, because the search starts at b and END1 comes before END10.
      const std::string begin = "BEGIN" + std::to_string(i) + " ";
      const std::string end = " END" + std::to_string(i);
      const size_t b = text.find(begin);
      const size_t e = text.find(end, b == std::string::npos ? 0 : b);
      ASSERT_NE(b, std::string::npos) << ctx.name << " " << texts[i];
      ASSERT_NE(e, std::string::npos) << ctx.name << " " << texts[i];
      // For a page text of "BEGIN0 after END0", b is 0, the start marker is 7 long and e is 12,
      // which leaves the 5 characters of "after".
      const std::string shown = text.substr(b + begin.size(), e - b - begin.size());
      if (!ctx.shows_text) {
        EXPECT_EQ(shown, "after") << ctx.name << " " << texts[i];
      } else if (std::string_view(ctx.name) == "content") {
        // Line wraps and collapsed spaces make blanks unreliable, so both sides are compared
        // without them. This context wrote the text twice, so ab has to come back as abab.
        const std::string once = without_blanks(texts[i]);
        EXPECT_EQ(without_blanks(shown), once + once) << ctx.name << " " << texts[i];
      } else {
        EXPECT_EQ(without_blanks(shown), without_blanks(texts[i])) << ctx.name << " " << texts[i];
      }
    }
  }
}

TEST(EscapesThroughTheEngine, FamiliesAndColoursCompile) {
  TempDir dir;
  std::string markup = "#set page(width: 4in, height: auto, margin: 0.5in)\n";
  for (std::string_view family : kHostileFamilies) {
    markup += "#text(font: \"" + typst_family_text(family) + "\")[Family]\n\n";
  }
  for (std::string_view colour : kHostileColours) {
    // The fill uses the plain form and the stroke the form with alpha, each with its own fallback,
    // so the engine has to accept the results of both functions.
    markup += "#rect(width: 1em, height: 1em, fill: rgb(\"" + typst_colour_hex(colour, kWhiteHex) + "\"), stroke: rgb(\"" +
              typst_colour_hex_alpha(colour, "0f", kBlackHex) + "\"))\n";
  }
  auto run = typst_engine::run_typst_compile_catching_panics(typst_engine::BookWorld::make(markup, builtin_test_fonts()),
                                                             markup_test_engine());
  ASSERT_TRUE(run.ok()) << run.error() << "\n" << markup;
  const std::string text = normalised_text(pdf_text(run->pdf));
  // One word per hostile family and nothing else, as the rectangles add no text. A change in the
  // number of families changes this line too.
  EXPECT_EQ(text, "Family Family Family Family");
}

// The start-up warm-up is only worth its run when the engine lays its text
// out in every family; markup the engine refuses warms nothing.
TEST(EscapesThroughTheEngine, WarmUpMarkupLaysOutEveryFamily) {
  // Two of the names hold a quote and a backslash, which would break the string literal if
  // warm_up_markup wrote them unescaped.
  std::string markup = typst_engine::warm_up_markup({"EB Garamond", "Q\"uote", "Back\\slash"});
  auto run = typst_engine::run_typst_compile_catching_panics(typst_engine::BookWorld::make(markup, builtin_test_fonts()),
                                                             markup_test_engine());
  ASSERT_TRUE(run.ok()) << run.error() << "\n" << markup;
  const std::string text = normalised_text(pdf_text(run->pdf));
  size_t found = 0;
  // Counts the sample phrase, which should appear once for each of the three families passed in. A
  // family the engine does not know still gets its text laid out.
  for (size_t at = text.find("lazy dog"); at != std::string::npos; at = text.find("lazy dog", at + 1)) ++found;
  EXPECT_EQ(found, 3u) << text;
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
}
