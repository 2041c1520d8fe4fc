// BibTeX files: entries, names, TeX text and the mapping onto sources.
#include <gtest/gtest.h>

#include "citations/bibtex.hpp"

using namespace parvel;
using namespace parvel::citations;

namespace {

// On failure this records the problem and returns an empty source without touching the result, so
// a loop over cases carries on with the next one.
CitationSource one(const std::string& text) {
  auto r = import_bibtex(text);
  EXPECT_TRUE(r.ok()) << text << "\n" << (r.ok() ? "" : r.error());
  if (!r.ok() || r->size() != 1) {
    ADD_FAILURE() << "expected one entry: " << text;
    return {};
  }
  return r->front();
}

// The separator is a bar because the names themselves contain commas and spaces.
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

}  // namespace

TEST(Bibtex, ArticleWithOthers) {
  auto s = one(
      "@article{smith2019,\n  author = {Smith, John and Doe, Jane and others},\n  title = {A Study},\n"
      "  journal = {Nature},\n  year = 2019,\n  volume = {5},\n  number = {3},\n  pages = {10--20}\n}\n");
  EXPECT_EQ(s.id, "smith2019");
  EXPECT_EQ(s.source_type, "article-journal");
  // "others" only says that the list goes on, so it does not become a third author.
  EXPECT_EQ(join(s.authors), "Smith, John|Doe, Jane");
  EXPECT_EQ(s.container_title, "Nature");
  EXPECT_EQ(s.year, "2019");
  EXPECT_EQ(s.volume, "5");
  EXPECT_EQ(s.issue, "3");
  EXPECT_EQ(s.pages, "10\u201320");
  EXPECT_EQ(s.edition, "");
  EXPECT_FALSE(s.include_uncited);
}

// Where two fields compete, one wins: location over address, journaltitle over journal, date over
// year, note over howpublished, and an explicit type over the default genre. The access date is
// reduced to its year and kept only when there is a url. A year without digits, "in press", gives
// an empty year, and @unpublished is filed as a book.
TEST(Bibtex, EntryTypesAndFields) {
  struct Case {
    const char* text;
    const char* field;
    const char* want;
  } cases[] = {
      {"@inproceedings{k, title={T}, booktitle={Proc. of X}}", "type", "paper-conference"},
      {"@inproceedings{k, title={T}, booktitle={Proc. of X}}", "container", "Proc. of X"},
      {"@conference{k, booktitle={C}}", "type", "paper-conference"},
      {"@incollection{k, booktitle={Essays}, edition={2}, organization={Org}}", "type", "chapter"},
      {"@incollection{k, booktitle={Essays}, edition={2}, organization={Org}}", "edition", ""},
      {"@incollection{k, booktitle={Essays}, edition={2}, organization={Org}}", "organization", ""},
      {"@InBook{k, booktitle={B}}", "type", "chapter"},
      {"@book{k, title={Only a title}}", "type", "book"},
      {"@book{k, title={Only a title}}", "year", ""},
      {"@book{k, title={Only a title}}", "container", ""},
      {"@book{k, edition={3rd}, address={Paris}, publisher={P}}", "edition", "3rd"},
      {"@book{k, edition={3rd}, address={Paris}, publisher={P}}", "place", "Paris"},
      {"@book{k, location={Rome}, address={Paris}}", "place", "Rome"},
      {"@phdthesis{k, school={MIT}}", "genre", "Doctoral dissertation"},
      {"@phdthesis{k, school={MIT}}", "organization", "MIT"},
      {"@phdthesis{k, type={PhD thesis}}", "genre", "PhD thesis"},
      {"@mastersthesis{k}", "genre", "Master's thesis"},
      {"@techreport{k, institution={NASA}}", "genre", "technical report"},
      {"@techreport{k, institution={NASA}}", "type", "report"},
      {"@online{k, url={https://x.org/a_b}}", "type", "webpage"},
      {"@www{k}", "type", "webpage"},
      {"@misc{k, url={https://x.org/}, urldate={2021-03-04}}", "accessed", "2021"},
      {"@misc{k, url={https://x.org/}}", "accessed", ""},
      {"@misc{k, urldate={2021-03-04}}", "accessed", ""},
      {"@misc{k, url={\\url{https://x.org/~me/a\\_b}}}", "url", "https://x.org/~me/a_b"},
      {"@misc{k, howpublished={Online}}", "note", "Online"},
      {"@misc{k, howpublished={Online}, note={N}}", "note", "N"},
      {"@unpublished{k}", "type", "book"},
      {"@article{k, journaltitle={JT}, journal={J}}", "container", "JT"},
      {"@article{k, date={2019-05-01}, year={1999}}", "year", "2019"},
      {"@article{k, year={in press}}", "year", ""},
      {"@article{k, issue={7}}", "issue", "7"},
      {"@article{k, doi={10.1000/a\\_b}, isbn={978-0}}", "doi", "10.1000/a_b"},
  };
  for (const auto& c : cases) {
    CitationSource s = one(c.text);
    std::string f = c.field;
    // An unknown field name yields "?", which matches no expected value, so a typing error in the
    // table fails instead of passing.
    std::string got = f == "type"           ? s.source_type
                      : f == "container"    ? s.container_title
                      : f == "edition"      ? s.edition
                      : f == "organization" ? s.organization
                      : f == "year"         ? s.year
                      : f == "place"        ? s.publisher_place
                      : f == "genre"        ? s.genre
                      : f == "accessed"     ? s.accessed
                      : f == "url"          ? s.url
                      : f == "note"         ? s.note
                      : f == "issue"        ? s.issue
                      : f == "doi"          ? s.doi
                                            : "?";
    EXPECT_EQ(got, c.want) << c.text << " / " << c.field;
  }
}

// Each raw value brings its own delimiters, braces or quotes. Inner braces vanish but protect what
// they hold, so {"} does not end a quoted value. A command word swallows the space after it: "\ss
// e" gives "ße", and "\v Sk" puts the accent on the S. For \href the link text is kept and the
// address dropped.
TEST(Bibtex, TitlesAsPlainText) {
  struct Case {
    const char* raw;
    const char* title;
  } cases[] = {
      {"{``Word''}", "\u201CWord\u201D"},
      {"{A --- B}", "A \u2014 B"},
      {"{a----b}", "a\u2014-b"},
      {"{`Word'}", "\u2018Word\u2019"},
      {"{Don't}", "Don't"},
      {"{The {DNA} of \\emph{Things}}", "The DNA of Things"},
      {"{Caf\\'e and Se\\~{n}or and \\\"{U}ber}", "Caf\u00E9 and Se\u00F1or and \u00DCber"},
      {"{{\\'E}cole \\c{c}a \\v Sk}", "\u00C9cole \u00E7a \u0160k"},
      {"{Stra\\ss e \\& \\ae ther 50\\%}", "Stra\u00DFe & \u00E6ther 50%"},
      {"\"Quoted {\"}inner{\"} value\"", "Quoted \"inner\" value"},
      {"{Line\n   broken\ttitle}", "Line broken title"},
      {"{A~B}", "A\u00A0B"},
      {"{See \\href{https://x.org}{the site}}", "See the site"},
      {"{$E=mc^2$}", "E=mc^2"},
      {"{\\textbf{Bold} \\textit{it}}", "Bold it"},
  };
  for (const auto& c : cases) {
    CitationSource s = one(std::string("@book{k, title = ") + c.raw + "}");
    EXPECT_EQ(s.title, c.title) << c.raw;
  }
}

// Braces hide an "and", so {Barnes and Noble} is one name, while a bare separator is matched in
// any case. Lower case words before the family name are particles and are left out here, as is the
// middle part of "King, Jr, Martin Luther". "Others" alone, with a capital, is an ordinary name.
TEST(Bibtex, Names) {
  struct Case {
    const char* raw;
    const char* names;
  } cases[] = {
      {"John Smith", "Smith, John"},
      {"Smith, John and Jane Doe", "Smith, John|Doe, Jane"},
      {"Ludwig van Beethoven", "Beethoven, Ludwig"},
      {"van der Berg, Ann", "Berg, Ann"},
      {"King, Jr, Martin Luther", "King, Martin Luther"},
      {"{Barnes and Noble}", "Barnes and Noble"},
      {"{World Health Organization} and others", "World Health Organization"},
      {"Plato", "Plato"},
      {"Jean de la Fontaine", "Fontaine, Jean"},
      {"G{\\\"o}del, Kurt", "G\u00F6del, Kurt"},
      {"Smith,  John   AND  Doe, Jane", "Smith, John|Doe, Jane"},
      {"and and", ""},
      {"Others", "Others"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join(collect_bibtex_person_names(split_bibtex_names(c.raw))), c.names) << c.raw;
  // The split itself keeps the particle and suffix; they are lost only when the names are
  // collected.
  auto p = split_bibtex_names("van der Berg, Jr, Ann");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].family, "Berg");
  EXPECT_EQ(p[0].given, "Ann");
  EXPECT_EQ(p[0].particle, "van der");
  EXPECT_EQ(p[0].suffix, "Jr");
}

// Text outside entries is skipped, including the @ in the % comment. @string macros join with #,
// so pre # nat gives "The Nature", and the lone space in "T" # { } # "U" survives. The macro jan
// is accepted without a definition in the file. Field names ignore case, and the first of two
// titles wins.
TEST(Bibtex, FileSyntax) {
  auto r = import_bibtex(
      "\xEF\xBB\xBF% a comment with @ in it\nPreamble text\n"
      "@STRING{nat = \"Nature\"}\n@string(pre = {The })\n@comment{ anything @ {nested} }\n"
      "@preamble{ \"\\newcommand{\\x}{}\" }\n"
      "@Article(a1, journal = pre # nat, month = jan, title = \"T\" # { } # \"U\",)\n"
      "@misc{b2}\n@misc{c3, title={First}, Title={Second}}\n");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].id, "a1");
  EXPECT_EQ((*r)[0].container_title, "The Nature");
  EXPECT_EQ((*r)[0].title, "T U");
  EXPECT_EQ((*r)[1].id, "b2");
  EXPECT_EQ((*r)[2].title, "First");
}

TEST(Bibtex, NoEntriesAndErrors) {
  // Text without an @ is an empty bibliography, not an error, even when it is RIS data or just a
  // byte order mark.
  for (const char* text : {"", "just text\nno at sign\n", "TY  - JOUR\nER  - \n", "\xEF\xBB\xBF"}) {
    auto r = import_bibtex(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(r->empty());
  }
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"@", "line 1: expected an entry type"},
      {"@book", "expected \"{\" after @book"},
      {"@book{k, title = {open", "a value is not closed"},
      {"@book{k, title {x}}", "expected \"=\" after the field name \"title\""},
      {"@book{k, title = {x} junk}", "expected \",\" or \"}\""},
      {"@book{, title={x}}", "expected a citation key"},
      {"\n\n@book{k, title = \"a}b\"}", "line 3: unbalanced"},
      {"@book{k, title = }", "where a value belongs"},
      {"@comment{ never closed", "unterminated @comment"},
      {"contact me at a@b.com", "expected \"{\" after @b.com"},
  };
  for (const auto& b : bad) {
    auto r = import_bibtex(b.text);
    ASSERT_FALSE(r.ok()) << b.text;
    // Finding the prefix at position 0 means that the message starts with it. The detail may stand
    // anywhere after that, as the line number can come before it.
    EXPECT_EQ(r.error().rfind("Could not read that .bib file: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(b.error), std::string::npos) << b.text << " -> " << r.error();
  }
}

TEST(Bibtex, HostileInputsAreBounded) {
  // Each @string doubles the one before: expansion stops at the value cap.
  std::string doubling = "@string{s0 = \"xxxxxxxxxxxxxxxx\"}\n";
  // A file of about forty short lines asks for a value 2^39 times as long as s0. The limit has to
  // act during expansion, since the full text could never be held in memory.
  for (int k = 1; k < 40; ++k)
    doubling += "@string{s" + std::to_string(k) + " = s" + std::to_string(k - 1) + " # s" + std::to_string(k - 1) + "}\n";
  auto r = import_bibtex(doubling + "@misc{k, title = s39}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("longer than 1 MB"), std::string::npos) << r.error();

  // The braces balance, so the depth alone is what gets this refused.
  std::string deep = "@misc{k, title = " + std::string(5000, '{') + std::string(5000, '}') + "}";
  r = import_bibtex(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("nested too deeply"), std::string::npos);

  // A long chain of accents nests no deeper than the cap.
  std::string accents = "@misc{k, title = {";
  // Each accent takes the next one as its argument, 200000 in a row. Unlike the braces above, this
  // must import without an error; the resulting title is not checked.
  for (int k = 0; k < 200000; ++k) accents += "\\'";
  accents += "e}}";
  r = import_bibtex(accents);
  ASSERT_TRUE(r.ok()) << r.error();
}

TEST(Bibtex, Typography) {
  // Dashes are matched longest first: four hyphens become an em dash and one hyphen, not two en
  // dashes.
  EXPECT_EQ(tex_typography_to_unicode("a----b"), "a\u2014-b");
  EXPECT_EQ(tex_typography_to_unicode("``x''"), "\u201Cx\u201D");
  // A single quote closes only while a backquote is open, so the one in "don't" stays an
  // apostrophe on either side of a quotation.
  EXPECT_EQ(tex_typography_to_unicode("`x' don't"), "\u2018x\u2019 don't");
  EXPECT_EQ(tex_typography_to_unicode("don't `x"), "don't \u2018x");
  EXPECT_EQ(tex_typography_to_unicode("1--2"), "1\u20132");
}
