// CSL styles: the carried ones, custom files and every refusal.
#include <gtest/gtest.h>

#include "citations/csl_style.hpp"
#include "../support/temp_dir.hpp"

#include <fstream>

using namespace parvel;
using namespace parvel::citations;
using theme_config::CitationStyleId;

namespace {

// Sets the two fields that choose a custom file and leaves the rest at their defaults, so a case
// in CustomFiles differs from the next by its path alone.
theme_config::CitationsConfig custom(std::string path) {
  theme_config::CitationsConfig c;
  c.style = CitationStyleId::Custom;
  c.custom_csl_path = std::move(path);
  return c;
}

// CustomFiles compares this with the start of the error, and render_test.cpp spells out the same
// sentence in full, so a change of wording has to be made in both places.
const char* kLocaleText =
    "That .csl file is a locale file \u2014 it holds one language's terms, not a citation style. Choose the style's "
    "own .csl file instead.";
const char* kDependentText =
    "That .csl file is a dependent style \u2014 it only points at another style. Download the independent style it "
    "names instead.";

}  // namespace

// The titles are compared whole, edition included, so carrying a newer edition of a style means
// changing its row here as well.
TEST(CslStyle, BuiltinStylesLoad) {
  struct Row {
    CitationStyleId id;
    const char* title;
    bool note;
    // False for the three numeric styles, IEEE, Vancouver and AMA, whose lists follow the order of
    // citation. True for the rows whose lists are sorted by a macro of the style.
    bool sort_by_macro;
  } rows[] = {
      {CitationStyleId::Apa, "American Psychological Association 7th edition", false, true},
      {CitationStyleId::Mla, "Modern Language Association 9th edition", false, true},
      {CitationStyleId::ChicagoNotes, "Chicago Manual of Style 17th edition (note)", true, true},
      {CitationStyleId::ChicagoAuthorDate, "Chicago Manual of Style 17th edition (author-date)", false, true},
      {CitationStyleId::Harvard, "Cite Them Right 12th edition - Harvard", false, true},
      {CitationStyleId::Ieee, "IEEE", false, false},
      {CitationStyleId::Vancouver, "Vancouver", false, false},
      {CitationStyleId::Ama, "American Medical Association 11th edition", false, false},
  };
  for (const auto& r : rows) {
    theme_config::CitationsConfig c;
    c.style = r.id;
    c.custom_csl_path = "/no/such/file.csl";  // not looked at
    auto s = load_csl_style(c);
    // Must stop the test on failure, because the lines below reach through s. The row is named by
    // its enum value here, as no title has been loaded to name it with.
    ASSERT_TRUE(s.ok()) << json::enum_name(r.id) << ": " << s.error();
    EXPECT_EQ(s->title, r.title);
    EXPECT_EQ(s->note_class, r.note) << r.title;
    EXPECT_TRUE(s->has_bibliography) << r.title;
    EXPECT_EQ(s->bibliography_sort_by_macro, r.sort_by_macro) << r.title;
    EXPECT_FALSE(builtin_csl_file_name(r.id).empty());
  }
  EXPECT_NE(csl_locale_en_us().find("xml:lang=\"en-US\""), std::string_view::npos);
}

// The case table calls write while it is being built, so the files are all on disk before the loop
// loads the first one.
TEST(CslStyle, CustomFiles) {
  test_support::TempDir dir;
  // Binary mode keeps the bytes as given, which the byte-order mark and the lone \xE9 depend on.
  // The unnamed stream is destroyed at the end of its statement, so the text is flushed and closed
  // before the path is returned.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.path / name, std::ios::binary) << text;
    return (dir.path / name).string();
  };
  // The blank inside the file name matters: the loader may trim blanks around a path, as the
  // second case shows, but has to keep those within it.
  const std::string apa = write("apa copy.csl", std::string(builtin_csl_text(CitationStyleId::Apa)));
  const std::string ns = "xmlns=\"http://purl.org/net/xbiblio/csl\"";
  // The order of the loader's checks shows in the results. "<locale><unclosed>" is not well-formed
  // XML yet gets the locale message, so the root name is judged before the parse error is
  // reported. A prefixed cs:locale is not taken for a locale and gets the general root message.
  // The latin1 file fails as unreadable, because \xE9 followed by "<" is not UTF-8. The minimal
  // file shows that a byte-order mark is skipped and "&amp;" decoded.
  struct Case {
    std::string path;
    std::string want;  // the title, or the start of the error
    bool ok;
  } cases[] = {
      {apa, "American Psychological Association 7th edition", true},
      {"  " + apa + "\t", "American Psychological Association 7th edition", true},
      {"", "No custom .csl file selected.", false},
      {"   ", "No custom .csl file selected.", false},
      {" /no/x.csl ", "Could not read /no/x.csl: ", false},
      {write("locale.csl", "<?xml version=\"1.0\"?>\n<!-- terms -->\n<locale " + ns + " xml:lang=\"de\"></locale>"),
       kLocaleText, false},
      {write("broken-locale.csl", "<locale><unclosed>"), kLocaleText, false},
      {write("dep.csl", "<style " + ns + " class=\"in-text\"><info><title>D</title>"
                        "<link href=\"x\" rel=\"independent-parent\"/></info></style>"),
       kDependentText, false},
      {write("page.html", "<!DOCTYPE html>\n<html><body><p>Hi</body></html>"),
       "That file is not a CSL citation style Parvel can read (", false},
      {write("page2.html", "<html><body><p>Hi</p></body></html>"),
       "That file is not a CSL citation style Parvel can read (the root element is not a CSL <style>).", false},
      {write("plain.csl", "just words"), "That file is not a CSL citation style Parvel can read (", false},
      {write("prefixed.csl", "<cs:locale xmlns:cs=\"http://purl.org/net/xbiblio/csl\"/>"),
       "That file is not a CSL citation style Parvel can read (the root element is not a CSL <style>).", false},
      {write("nolayout.csl", "<style " + ns + "><info><title>N</title></info><citation/></style>"),
       "That file is not a CSL citation style Parvel can read (the style has no citation layout).", false},
      {write("latin1.csl", "<style " + ns + "><info><title>Caf\xE9</title></info></style>"),
       "Could not read " + (dir.path / "latin1.csl").string() + ": ", false},
      {write("minimal.csl", "\xEF\xBB\xBF<style " + ns + " class=\"note\"><info><title>Mini &amp; Co</title></info>"
                            "<citation><layout><text variable=\"title\"/></layout></citation></style>"),
       "Mini & Co", true},
  };
  for (const auto& c : cases) {
    auto s = load_csl_style(custom(c.path));
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << c.path << ": " << s.error();
      EXPECT_EQ(s->title, c.want);
    } else {
      ASSERT_FALSE(s.ok()) << c.path;
      // rfind with position 0 can match only at the very start, so this is a starts-with test.
      // Wants that end in "(" or ": " leave out the detail that follows, which comes from the
      // parser or the system.
      EXPECT_EQ(s.error().rfind(c.want, 0), 0u) << c.path << " -> " << s.error();
    }
  }
}
