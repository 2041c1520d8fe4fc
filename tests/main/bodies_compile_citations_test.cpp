// Citations in a compiled book, through parvel-invoke on a project made with
// create_project: a DOCX manuscript read back with pandoc, an e-book with
// unzip and a print PDF with pdftotext.
#include <regex>
#include <string>
#include <vector>

#include "../support/shell_output.hpp"
#include "binder_session.hpp"
#include "bodies_invoke.hpp"

namespace fs = std::filesystem;

namespace {

// The text of the first "key":"value" of a reply.
std::string field(const std::string& reply, const std::string& key) {
  const std::string open = "\"" + key + "\":\"";
  const size_t at = reply.find(open);
  if (at == std::string::npos) return {};
  const size_t start = at + open.size();
  return reply.substr(start, reply.find('"', start) - start);
}

constexpr const char* kSources =
    R"([{"id":"A","title":"Alpha Studies","authors":["Archer, Ann"],"year":"2001","publisher":"Acme"},)"
    R"({"id":"B","source_type":"article-journal","title":"Beta Results","container_title":"Journal of Beta",)"
    R"("authors":["Baker, Bob"],"year":"2010","volume":"3","pages":"10-20"},)"
    R"({"id":"C","title":"Gamma Uncited","authors":["Cole, Cy"],"year":"2015","include_uncited":true}])";

// A paragraph citing A at page 12, a missing X, then B; a second citing A.
constexpr const char* kContent =
    R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"First )"
    R"(claim \"},{\"type\":\"citationRef\",\"attrs\":{\"sourceId\":\"A\",\"locator\":\"12\"}},{\"type\":\"text\",)"
    R"(\"text\":\" lost \"},{\"type\":\"citationRef\",\"attrs\":{\"sourceId\":\"X\"}},{\"type\":\"text\",)"
    R"(\"text\":\" then \"},{\"type\":\"citationRef\",\"attrs\":{\"sourceId\":\"B\"}}]},{\"type\":\"paragraph\",)"
    R"(\"content\":[{\"type\":\"text\",\"text\":\"Again \"},{\"type\":\"citationRef\",\"attrs\":{\"sourceId\":)"
    R"(\"A\"}},{\"type\":\"text\",\"text\":\" closes.\"}]}]})";

class CompileCitations : public InvokeFixture {
 protected:
  void SetUp() override {
    InvokeFixture::SetUp();
    auto out = run(cmd("create_project", "{\"name\":\"Book\",\"parentDir\":" + q(dir_.string()) + "}"));
    const std::string draft = field(out, "draftId");
    ASSERT_FALSE(draft.empty()) << out;
    db_ = dir_ / "Book/Book.parvel";
    draft_ = draft;
    auto made = on_book(cmd("create_document", "{\"parentId\":\"" + draft +
                                                   "\",\"name\":\"Chapter One\",\"docType\":\"chapter\",\"position\":0}"));
    ASSERT_EQ(made.size(), 1u);
    const std::string doc = field(made[0], "id");
    ASSERT_FALSE(doc.empty()) << made[0];
    chapter_ = doc;
    auto saved = on_book(cmd("update_document_content", "{\"id\":\"" + doc + "\",\"content\":\"" + kContent + "\"}") +
                         cmd("save_citation_sources", std::string("{\"sources\":") + kSources + "}"));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], "{\"ok\":null}");
  }
  std::vector<std::string> on_book(const std::string& requests) {
    auto l = replies(run(cmd("open_project", "{\"path\":" + q(db_.string()) + "}") + requests));
    EXPECT_FALSE(l.empty());
    if (!l.empty()) l.erase(l.begin());
    return l;
  }
  // Compiles the book to DOCX with these citation settings (JSON object
  // members) and returns pandoc's plain text of it.
  std::string compile_docx(const std::string& citations) {
    const fs::path out = compile("docx", citations);
    return parvel::test_support::shell_output("pandoc -f docx -t plain --wrap=none '" + out.string() + "'");
  }
  // The same for a print PDF, through pdftotext.
  std::string compile_pdf(const std::string& citations) {
    const fs::path out = compile("pdf", citations);
    return parvel::test_support::shell_output("pdftotext -layout '" + out.string() + "' -");
  }
  // The same for an e-book: the text of its pages, tags removed, in archive order.
  std::string compile_epub(const std::string& citations) {
    const fs::path out = compile("epub", citations);
    return parvel::test_support::shell_output("unzip -p '" + out.string() +
                                              "' 'OEBPS/Text/*.xhtml' | sed -e 's/<[^>]*>//g'");
  }
  fs::path compile(const std::string& format, const std::string& citations) {
    auto style = on_book(cmd("get_project_style"));
    EXPECT_EQ(style.size(), 1u);
    if (style.empty()) return {};
    std::string config = style[0].substr(6, style[0].size() - 7);  // {"ok":X}
    const size_t at = config.find("\"citations\":{");
    EXPECT_NE(at, std::string::npos);
    config.replace(at, config.find('}', at) - at + 1, "\"citations\":{" + citations + "}");
    const fs::path out = dir_ / ("book." + format);
    fs::remove(out);
    const std::string request = compile_args(format, config, out);
    auto r = on_book(cmd("compile_document", request));
    EXPECT_EQ(r.size(), 1u);
    if (!r.empty()) {
      EXPECT_EQ(r[0].rfind("{\"ok\":", 0), 0u) << r[0];
    }
    return out;
  }
  // The arguments of compile_document for the book in this format with this
  // style, written to `out`.
  static std::string compile_args(const std::string& format, const std::string& config, const fs::path& out) {
    return "{\"request\":{\"format\":\"" + format + "\",\"target\":\"generic\",\"theme_id\":\"\",\"output_path\":" +
           q(out) +
           ",\"metadata\":{\"title\":\"Cites\",\"subtitle\":\"\",\"author\":\"T\",\"publisher\":\"\",\"language\":\"en\","
           "\"year\":\"2026\",\"is_fiction\":false},\"options\":{\"scenes_on_new_page\":false,\"include_toc\":false,"
           "\"project_mode\":\"book\"},\"overrides\":{},\"theme_config\":" +
           config + "}}";
  }
  // Replaces the chapter's content with this document JSON.
  void set_chapter(const std::string& content) {
    const std::string text = parvel::json::to_string(parvel::json::Value(content));
    auto saved = on_book(cmd("update_document_content", "{\"id\":\"" + chapter_ + "\",\"content\":" + text + "}"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].rfind("{\"ok\":", 0), 0u) << saved[0];
  }
  fs::path db_;
  std::string draft_;
  std::string chapter_;
};

// The typesetting hosts (Node processes running host.js) among the children
// of a process.
int typesetting_hosts_of(pid_t parent) {
  int hosts = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    pid_t child;
    while (children >> child) {
      std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
      std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      if (args.find("host.js") != std::string::npos) ++hosts;
    }
  }
  return hosts;
}

}  // namespace

TEST_F(CompileCitations, NumericStyleListsCitedThenUncited) {
  const std::string text = compile_docx(R"("enabled":true,"style":"ieee","custom_csl_path":"","bibliography_title":"")");
  EXPECT_NE(text.find("First claim [1, p. 12] lost then [2]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Again [1] closes."), std::string::npos) << text;
  const size_t refs = text.find("References");
  ASSERT_NE(refs, std::string::npos) << text;
  const size_t a = text.find("[1] A. Archer, Alpha Studies.", refs);
  const size_t b = text.find("[2] B. Baker, \u201cBeta Results,\u201d", refs);
  const size_t c = text.find("[3] C. Cole, Gamma Uncited.", refs);
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c) << text;
}

TEST_F(CompileCitations, TheEbookCarriesTheSameNumbersAndReferences) {
  const std::string text = compile_epub(R"("enabled":true,"style":"ieee","custom_csl_path":"","bibliography_title":"")");
  EXPECT_NE(text.find("[1, p. 12]"), std::string::npos) << text;
  EXPECT_NE(text.find("Again [1] closes."), std::string::npos) << text;
  const size_t refs = text.find("References");
  ASSERT_NE(refs, std::string::npos) << text;
  const size_t a = text.find("A. Archer, Alpha Studies.", refs);
  const size_t b = text.find("B. Baker, ", refs);
  const size_t c = text.find("C. Cole, Gamma Uncited.", refs);
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c) << text;
  // The references page passes the conformance checker with the rest.
  const std::string check = parvel::test_support::shell_output(
      "java -jar /usr/share/java/epubcheck.jar '" + (dir_ / "book.epub").string() + "' 2>&1; echo status=$?");
  EXPECT_NE(check.find("status=0"), std::string::npos) << check;

  const std::string off = compile_epub(R"("enabled":false,"style":"ieee","custom_csl_path":"","bibliography_title":"")");
  EXPECT_EQ(off.find("References"), std::string::npos) << off;
  EXPECT_EQ(off.find("[1"), std::string::npos) << off;
}

TEST_F(CompileCitations, NoteStyleMakesFootnotesUnderItsTitle) {
  const std::string text =
      compile_docx(R"("enabled":true,"style":"chicago_notes","custom_csl_path":"","bibliography_title":"  Sources  ")");
  EXPECT_NE(text.find("First claim [1] lost then [2]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Again [3] closes."), std::string::npos) << text;
  EXPECT_NE(text.find("[1] Archer, Alpha Studies, 12."), std::string::npos) << text;
  EXPECT_NE(text.find("\nSources\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bibliography"), std::string::npos) << text;
}

TEST_F(CompileCitations, DisabledOrUnreadableStylesRenderNothing) {
  const std::string off = compile_docx(R"("enabled":false,"style":"ieee","custom_csl_path":"","bibliography_title":"")");
  EXPECT_NE(off.find("First claim lost then\n"), std::string::npos) << off;
  EXPECT_EQ(off.find("References"), std::string::npos) << off;

  const fs::path locale = dir_ / "locale.csl";
  fs::copy_file("/usr/share/citation-style-language/locales/locales-en-US.xml", locale);
  const std::string custom =
      compile_docx(R"("enabled":true,"style":"custom","custom_csl_path":")" + locale.string() +
                   R"(","bibliography_title":"")");
  EXPECT_NE(custom.find("First claim lost then\n"), std::string::npos) << custom;
  EXPECT_EQ(custom.find("Bibliography"), std::string::npos) << custom;
  EXPECT_NE(slurp(dir_ / "data/com.parvel.app/logs/app.log")
                .find("[citations] falling back to no citations \u2014 That .csl file is a locale file \u2014 it holds "
                      "one language's terms, not a citation style. Choose the style's own .csl file instead."),
            std::string::npos);
}

// Every writer builds a title page from the book's details and leaves the
// page's own text out. A citation standing there still takes its number, so
// the chapter after it shows the numbers the bibliography gives its sources:
// B, cited first on the title page, is [1]; A is [2].
TEST_F(CompileCitations, ACitationInAPageAWriterLeavesOutKeepsItsNumber) {
  auto made = on_book(cmd("create_document", "{\"parentId\":\"" + draft_ +
                                                 "\",\"name\":\"Title\",\"docType\":\"title_page\",\"position\":0}"));
  ASSERT_EQ(made.size(), 1u);
  const std::string page = field(made[0], "id");
  ASSERT_FALSE(page.empty()) << made[0];
  auto saved = on_book(cmd("update_document_content",
                           "{\"id\":\"" + page +
                               R"(","content":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[)"
                               R"({\"type\":\"citationRef\",\"attrs\":{\"sourceId\":\"B\"}}]}]}"})"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].rfind("{\"ok\":", 0), 0u) << saved[0];
  const std::string ieee = R"("enabled":true,"style":"ieee","custom_csl_path":"","bibliography_title":"")";

  const std::string docx = compile_docx(ieee);
  EXPECT_NE(docx.find("First claim [2, p. 12] lost then [1]\n"), std::string::npos) << docx;
  EXPECT_NE(docx.find("Again [2] closes."), std::string::npos) << docx;

  const std::string epub = compile_epub(ieee);
  EXPECT_NE(epub.find("First claim [2, p. 12]"), std::string::npos) << epub;
  EXPECT_NE(epub.find("then [1]"), std::string::npos) << epub;
  EXPECT_NE(epub.find("Again [2] closes."), std::string::npos) << epub;

  // The chapter opens with a drop cap, which sets its first letter apart.
  const std::string pdf = compile_pdf(ieee);
  EXPECT_NE(pdf.find("irst claim [2, p. 12] lost then [1]\n"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Again [2] closes."), std::string::npos) << pdf;
}

// A citation written in a footnote is set in that note, in every format and
// style, numbered in turn with the body's: in a numbered style the note's
// sources keep the numbers the bibliography gives them, and in a style of
// notes the note's citation stands in that note rather than a note of its own.
TEST_F(CompileCitations, CitationsInAFootnoteAreSetThere) {
  auto text = [](const std::string& t) { return R"({"type":"text","text":")" + t + "\"}"; };
  auto cite = [](const std::string& id, const std::string& locator = "") {
    return R"({"type":"citationRef","attrs":{"sourceId":")" + id + "\"" +
           (locator.empty() ? std::string() : ",\"locator\":\"" + locator + "\"") + "}}";
  };
  auto para = [](const std::string& inner) { return R"({"type":"paragraph","content":[)" + inner + "]}"; };
  const std::string note = R"({"type":"doc","content":[)" +
                           para(text("Note cites ") + "," + cite("B") + "," + text(" and ") + "," + cite("A", "5") +
                                "," + text(" here.")) +
                           "]}";
  const std::string footnote =
      R"({"type":"footnoteRef","attrs":{"noteContent":)" + parvel::json::to_string(parvel::json::Value(note)) + "}}";
  set_chapter(R"({"type":"doc","content":[)" + para(text("It begins.")) + "," +
              para(text("Body cites ") + "," + cite("A") + "," + text(" with a note.") + "," + footnote) + "," +
              para(text("Later ") + "," + cite("B") + "," + text(" ends.")) + "]}");

  const std::string ieee = R"("enabled":true,"style":"ieee","custom_csl_path":"","bibliography_title":"")";
  const std::string docx = compile_docx(ieee);
  EXPECT_NE(docx.find("Body cites [1] with a note."), std::string::npos) << docx;
  EXPECT_NE(docx.find("Note cites [2] and [1, p. 5] here."), std::string::npos) << docx;
  EXPECT_NE(docx.find("Later [2] ends."), std::string::npos) << docx;
  const std::string epub = compile_epub(ieee);
  EXPECT_NE(epub.find("Body cites [1] with a note."), std::string::npos) << epub;
  EXPECT_NE(epub.find("Note cites [2] and [1, p. 5] here."), std::string::npos) << epub;
  EXPECT_NE(epub.find("Later [2] ends."), std::string::npos) << epub;
  const std::string pdf = compile_pdf(ieee);
  EXPECT_NE(pdf.find("Body cites [1] with a note."), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Note cites [2] and [1, p. 5] here."), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Later [2] ends."), std::string::npos) << pdf;

  // Chicago's notes: the body's citations make notes 1 and 3, the written
  // note is note 2 and holds its own two citations.
  const std::string notes = R"("enabled":true,"style":"chicago_notes","custom_csl_path":"","bibliography_title":"")";
  const std::regex in_note(R"(Note cites Baker, [^ ]+ [^ ]+ and Archer, Alpha Studies, 5\. here\.)");
  const std::string docx_notes = compile_docx(notes);
  EXPECT_TRUE(std::regex_search(docx_notes, in_note)) << docx_notes;
  EXPECT_NE(docx_notes.find("Body cites [1] with a note.[2]"), std::string::npos) << docx_notes;
  EXPECT_NE(docx_notes.find("Later [3] ends."), std::string::npos) << docx_notes;
  EXPECT_EQ(docx_notes.find("[4]"), std::string::npos) << docx_notes;
  const std::string epub_notes = compile_epub(notes);
  EXPECT_TRUE(std::regex_search(epub_notes, in_note)) << epub_notes;
  const std::string pdf_notes = compile_pdf(notes);
  EXPECT_TRUE(std::regex_search(pdf_notes, std::regex(R"(Note cites Baker,)"))) << pdf_notes;
  EXPECT_NE(pdf_notes.find("Archer, Alpha Studies, 5. here."), std::string::npos) << pdf_notes;
}

// A book export's typesetting host ends with the export: nothing of it stays
// behind holding the book's memory, and the next export starts a new one.
TEST_F(CompileCitations, TheExportHostEndsWithTheExport) {
  InvokeSession session({db_.string()});
  const std::string config = parvel::json::to_string(session.ok("get_project_style"));
  for (int round = 0; round < 2; ++round) {
    const fs::path out = dir_ / "book.pdf";
    fs::remove(out);
    session.ok("compile_document", compile_args("pdf", config, out));
    std::error_code ec;
    EXPECT_GT(fs::file_size(out, ec), 0u) << round;
    EXPECT_EQ(typesetting_hosts_of(session.pid()), 0) << round;
  }
}
