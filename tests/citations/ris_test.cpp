// RIS files: a table of small texts and the records they give.
#include <gtest/gtest.h>

#include "citations/ris.hpp"

using namespace parvel::citations;

namespace {

// The bar goes in front of a piece only once something has been written, so an empty list gives an
// empty string.
std::string ris_join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

// The fields a case looks at, as "key=value" pieces.
std::string describe(const CitationSource& s) {
  // Empty fields are printed too, so a value that lands in the wrong field changes the text and
  // fails the case.
  return "id=" + s.id + " type=" + s.source_type + " title=" + s.title + " authors=" + ris_join(s.authors) +
         " editors=" + ris_join(s.editors) + " year=" + s.year + " container=" + s.container_title + " pages=" + s.pages +
         " isbn=" + s.isbn + " note=" + s.note;
}

}  // namespace

TEST(Ris, Records) {
  // A new TY or the end of the text closes a record just as ER does. An indented line continues a
  // title or note, joined with one blank, but is dropped after AU. A tag needs two blanks before
  // its hyphen, which is why "AU - Smith" ends up in the title. The first year given wins, even
  // "n.d." over a later 2020.
  struct Case {
    const char* name;
    const char* text;
    // The ids are generated: "smith2019" from the author and year, "othernd" from the title's
    // first word when there is no author or year, "sourcend" when there is no title either. An SN
    // shaped like an ISSN is not stored as an ISBN. The type code is case-sensitive, so "jour"
    // falls back to book.
    const char* records;  // describe() of each record, joined by " / "
  } cases[] = {
      {"basic journal article", "TY  - JOUR\nAU  - Smith, John\nTI  - A study\nPY  - 2019///\nER  - \n",
       "id=smith2019 type=article-journal title=A study authors=Smith, John editors= year=2019 container= pages= "
       "isbn= note="},
      {"byte-order mark, CR LF, continuation, ISSN, second record without ER",
       "\xEF\xBB\xBFTY  - JOUR\r\nAU  - Smith, John\r\nTI  - A study\r\n   of things\r\nPY  - 2019///\r\n"
       "SN  - 1234-567X\r\nER  - \r\nTY  - jour\r\nTI  - Other\r\n",
       "id=smith2019 type=article-journal title=A study of things authors=Smith, John editors= year=2019 container= "
       "pages= isbn= note= / id=othernd type=book title=Other authors= editors= year= container= pages= isbn= note="},
      {"TY finishes the record before it", "TY  - CHAP\nTI  - One\nTY  - THES\nTI  - Two\n",
       "id=onend type=chapter title=One authors= editors= year= container= pages= isbn= note= / id=twond type=thesis "
       "title=Two authors= editors= year= container= pages= isbn= note="},
      {"indented line after AU is dropped; editors; container; note continues",
       "TY  - CONF\nAU  - Doe, Jane\n  extra\nA2  - Ed, Itor\nT2  - Proc\nN1  - first\n  second\n",
       "id=doend type=paper-conference title= authors=Doe, Jane editors=Ed, Itor year= container=Proc pages= isbn= "
       "note=first second"},
      {"first year wins; n.d. kept", "TY  - BOOK\nPY  - n.d.\nDA  - 2020/01/05\nTI  - X\n",
       "id=xnd type=book title=X authors= editors= year=n.d. container= pages= isbn= note="},
      {"PY then DA keeps the first", "TY  - BOOK\nPY  - 2019\nDA  - 2020/01/05\n",
       "id=source2019 type=book title= authors= editors= year=2019 container= pages= isbn= note="},
      {"pages either order; ISBN kept", "TY  - BOOK\nEP  - 19\nSP  - 12\nSN  - 978-3-16-148410-0\n",
       "id=sourcend type=book title= authors= editors= year= container= pages=12-19 isbn=978-3-16-148410-0 note="},
      {"lower-case tag starts nothing; tags outside a record ignored",
       "AU  - Before\nty  - JOUR\nTY  - WEB\nTI  - Page\nER  - \nAU  - After\n  ignored\n",
       "id=pagend type=webpage title=Page authors= editors= year= container= pages= isbn= note="},
      {"one blank before the hyphen is a continuation", "TY  - BOOK\nTI  - Main\nAU - Smith\n",
       "id=mainnd type=book title=Main AU - Smith authors= editors= year= container= pages= isbn= note="},
      {"continuation goes to an empty title with its blank", "TY  - BOOK\nT1  -\n  rest\n",
       "id=restnd type=book title= rest authors= editors= year= container= pages= isbn= note="},
  };
  for (const auto& c : cases) {
    auto r = import_ris(c.text);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    std::string got;
    // Joined in file order, so a missing, surplus or misplaced record shows up in the single
    // comparison below.
    for (const auto& s : *r) got += (got.empty() ? "" : " / ") + describe(s);
    EXPECT_EQ(got, c.records) << c.name;
  }
}

// An empty or unlisted code such as GEN becomes a book instead of being refused.
TEST(Ris, TypesTable) {
  const char* table[][2] = {{"JOUR", "article-journal"}, {"EJOUR", "article-journal"}, {"ELEC", "webpage"},
                            {"ICOMM", "webpage"},        {"RPRT", "report"},            {"NEWS", "article-newspaper"},
                            {"MGZN", "article-newspaper"}, {"CPAPER", "paper-conference"}, {"MPCT", "video"},
                            {"VIDEO", "video"},          {"", "book"},                  {"GEN", "book"}};
  for (const auto& row : table) {
    // One TY line with no other tag and no ER is already enough for a record.
    auto r = import_ris(std::string("TY  - ") + row[0] + "\n");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->at(0).source_type, row[1]) << row[0];
  }
}

TEST(Ris, NoRecords) {
  // Covers an empty text, blank lines, tags with no TY before them, a lower-case "ty" and a
  // byte-order mark on its own. They are errors and not empty lists, so a caller need not check
  // for a success with nothing in it.
  for (const char* text : {"", "\n  \n\t\n", "AU  - Smith\nTI  - x\n", "ty  - JOUR\n", "\xEF\xBB\xBF"}) {
    auto r = import_ris(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "No records found in that .ris file.");
  }
}

// Four digits, a hyphen, three digits, then a digit or an X in either case; outer blanks are
// ignored. "1234-56X8" fails because the X is not last, "12345678" for want of a hyphen and
// "1234-567XX" for its extra character.
TEST(Ris, IssnShape) {
  EXPECT_TRUE(looks_like_issn(" 1234-567X "));
  EXPECT_TRUE(looks_like_issn("1234-5678"));
  EXPECT_TRUE(looks_like_issn("1234-567x"));
  EXPECT_FALSE(looks_like_issn("1234-56X8"));
  EXPECT_FALSE(looks_like_issn("12345678"));
  EXPECT_FALSE(looks_like_issn("1234-567XX"));
}
