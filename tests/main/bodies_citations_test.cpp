// Citation sources, their import, CSL files and citation counts through
// parvel-invoke, on a project made with create_project.
#include <cstdio>
#include <vector>

#include "../support/shell_output.hpp"
#include "bodies_invoke.hpp"

namespace fs = std::filesystem;

namespace {



// Runs one statement on the project file directly, bypassing parvel-invoke, so a test can plant or
// inspect stored rows itself. The statement sits inside shell double quotes: a double quote meant
// for SQLite must arrive here as backslash plus quote. The path is in single quotes.
std::string sql(const fs::path& db, const std::string& statement) {
  return parvel::test_support::shell_output("sqlite3 '" + db.string() + "' \"" + statement + "\"");
}

}  // namespace

// Gives each test a newly created project named Book. Tests send requests through on_book, or
// through run when no project needs to be open.
class CitationsFixture : public InvokeFixture {
 protected:
  void SetUp() override {
    InvokeFixture::SetUp();
    // dir_ comes from the base fixture, so the base SetUp runs before it is used as parentDir. The
    // fatal assertion below keeps a test body from running without a project.
    auto out = run(cmd("create_project", "{\"name\":\"Book\",\"parentDir\":" + q(dir_.string()) + "}"));
    ASSERT_NE(out.find("{\"ok\":{\"projectFolder\""), std::string::npos) << out;
    // The path follows the name given to create_project: a folder Book holding Book.parvel.
    db_ = dir_ / "Book/Book.parvel";
  }
  // Replies to the requests, on the opened project.
  std::vector<std::string> on_book(const std::string& requests) {
    // open_project goes first in the same input, and its reply is checked and then dropped, so
    // r[0] in a test answers the test's own first request.
    auto l = replies(run(cmd("open_project", "{\"path\":" + q(db_.string()) + "}") + requests));
    EXPECT_FALSE(l.empty());
    EXPECT_EQ(l.front().rfind("{\"ok\":", 0), 0u) << l.front();
    if (!l.empty()) l.erase(l.begin());
    return l;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CRLF endings and non-UTF-8 bytes exactly as given. The temporary stream
    // closes at the end of this statement, so the content is on disk before the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path db_;
};

TEST_F(CitationsFixture, SaveAndGet) {
  // Three accepted shapes: an object with only an id, a second object repeating that id, and an
  // array whose first element is taken as the id. All three come back in order, so duplicates are
  // not merged.
  auto r = on_book(cmd("save_citation_sources", R"({"sources":[{"id":"a"},{"id":"a","title":"T"},["b"]]})") +
                   cmd("get_citation_sources") +
                   cmd("save_citation_sources", R"({"sources":[{"title":"x"}]})") + cmd("get_citation_sources"));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], "{\"ok\":null}");
  // Everything after the id in a source with no other data, including the object's closing brace.
  // It pins both the field order and the defaults.
  const std::string empty_rest =
      R"("source_type":"","title":"","authors":[],"editors":[],"translators":[],"year":"","container_title":"",)"
      R"("publisher":"","publisher_place":"","volume":"","issue":"","pages":"","edition":"","doi":"","isbn":"",)"
      R"("url":"","accessed":"","genre":"","organization":"","note":"","include_uncited":false})";
  std::string titled = empty_rest;
  // The 10 characters replaced are "title":"" with its quotes. The leading quote keeps the search
  // from matching container_title.
  titled.replace(titled.find(R"("title":"")"), 10, R"("title":"T")");
  EXPECT_EQ(r[1], R"({"ok":[{"id":"a",)" + empty_rest + R"(,{"id":"a",)" + titled + R"(,{"id":"b",)" + empty_rest + "]}");
  EXPECT_EQ(r[2].rfind("{\"err\":\"invalid args `sources` for command `save_citation_sources`: ", 0), 0u) << r[2];
  EXPECT_NE(r[2].find("missing field `id`"), std::string::npos) << r[2];
  // The rejected save leaves the earlier list unchanged.
  EXPECT_EQ(r[3], r[1]);
  // 62 characters reach exactly through "editors": and its colon, enough to show that defaults are
  // written out in storage too.
  EXPECT_EQ(sql(db_, "SELECT substr(value, 1, 62) FROM project_metadata WHERE key='citation_sources'"),
            R"([{"id":"a","source_type":"","title":"","authors":[],"editors":)");
}

TEST_F(CitationsFixture, UnreadableStoredListIsKeptOnSave) {
  // After C++ and shell unescaping the stored value is {"id":"a"}: valid JSON, but an object where
  // a list is expected.
  sql(db_, "INSERT INTO project_metadata (key, value) VALUES ('citation_sources', '{\\\"id\\\":\\\"a\\\"}')");
  auto r = on_book(cmd("get_citation_sources") + cmd("save_citation_sources", R"({"sources":[]})"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], "{\"ok\":[]}");
  // Saving an empty list must not lose the old text, which moves unchanged to a second key.
  EXPECT_EQ(sql(db_, "SELECT value FROM project_metadata WHERE key='citation_sources_unreadable'"), R"({"id":"a"})");
  EXPECT_NE(slurp(dir_ / "data/com.parvel.app/logs/app.log")
                .find("[citations] stored citation sources could not be read; kept as citation_sources_unreadable"),
            std::string::npos);
}

TEST_F(CitationsFixture, ImportRisMergesWithoutStoring) {
  // Combines a byte order mark, CRLF endings, a title continued on an indented line, a date with
  // empty parts, and a last record with a lower-case type and no ER line.
  const std::string ris = file("refs.ris",
                               "\xEF\xBB\xBFTY  - JOUR\r\nAU  - Smith, John\r\nTI  - A study\r\n   of things\r\n"
                               "PY  - 2019///\r\nSN  - 1234-567X\r\nER  - \r\nTY  - jour\r\nTI  - Other\r\n");
  // The saved source already holds the id smith2019, so the imported Smith 2019 record has to
  // become smith2019-2.
  auto r = on_book(cmd("save_citation_sources", R"({"sources":[{"id":"smith2019","title":"Else"}]})") +
                   cmd("import_citation_file", "{\"path\":" + q(ris) + "}") + cmd("get_citation_sources"));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NE(r[1].find(R"({"id":"smith2019-2","source_type":"article-journal","title":"A study of things",)"
                      R"("authors":["Smith, John"],"editors":[],"translators":[],"year":"2019",)"),
            std::string::npos)
      << r[1];
  EXPECT_NE(r[1].find(R"("isbn":"")"), std::string::npos);
  // Without author or year the id is built from the title plus "nd". The lower-case type yields
  // book, not article-journal, and the missing ER does not drop the record.
  EXPECT_NE(r[1].find(R"({"id":"othernd","source_type":"book","title":"Other",)"), std::string::npos);
  // The import only replies with the merged list; the stored one still has its single source.
  EXPECT_EQ(r[2], R"({"ok":[{"id":"smith2019","source_type":"","title":"Else",)"
                  R"("authors":[],"editors":[],"translators":[],"year":"","container_title":"","publisher":"",)"
                  R"("publisher_place":"","volume":"","issue":"","pages":"","edition":"","doi":"","isbn":"",)"
                  R"("url":"","accessed":"","genre":"","organization":"","note":"","include_uncited":false}]})");

  // Importing again over the saved result gives the same ids and length.
  std::string merged = r[1].substr(6, r[1].size() - 7);
  // merged is the bare array: substr skips the 6 characters of {"ok": and leaves off the final
  // brace.
  auto again = on_book(cmd("save_citation_sources", "{\"sources\":" + merged + "}") +
                       cmd("import_citation_file", "{\"path\":" + q(ris) + "}"));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1], r[1]);
}

TEST_F(CitationsFixture, ImportBibtexAndMessages) {
  const std::string bib = file("refs.bib",
                               "@article{smith2019, author = {Smith, John and Doe, Jane and others},\n"
                               "  journal = {Nature}, year = 2019, volume = 5, number = 3, title = {``Word''}}\n"
                               "@phdthesis{t1, title = {T}}\n@inproceedings{p1, booktitle = {Proc}}\n"
                               "@misc{u1, url = {https://x.org}, urldate = {2021-02-03}}\n");
  const std::string bad_bib = file("bad.bib", "@book{k, title = {open");
  const std::string no_at = file("x.bib", "nothing here\n");
  const std::string no_ty = file("x.ris", "AU  - Smith\n");
  const std::string ris_txt = file("refs.txt", "TY  - BOOK\nTI  - X\nER  - \n");
  // Differs from refs.txt only in the N1 line with its @ sign, yet refs.txt gives "No sources
  // found" while this one is read as a RIS book.
  const std::string ris_txt_bad_bib = file("mail.txt", "TY  - BOOK\nTI  - X\nN1  - mail me@example.org\nER  - \n");
  // The byte E9 followed by a newline is not valid UTF-8, so the import fails with a read error
  // naming the path.
  const std::string latin1 = file("l1.ris", "TY  - BOOK\nTI  - Caf\xE9\n");
  auto r = on_book(cmd("import_citation_file", "{\"path\":" + q(bib) + "}") +
                   cmd("import_citation_file", "{\"path\":" + q(bad_bib) + "}") +
                   cmd("import_citation_file", "{\"path\":" + q(no_at) + "}") +
                   cmd("import_citation_file", "{\"path\":" + q(no_ty) + "}") +
                   cmd("import_citation_file", "{\"path\":" + q(ris_txt) + "}") +
                   cmd("import_citation_file", "{\"path\":" + q(ris_txt_bad_bib) + "}") +
                   cmd("import_citation_file", "{\"path\":" + q(latin1) + "}") +
                   cmd("import_citation_file", "{\"path\":\"/no/such.bib\"}"));
  // Six of the eight imports fail, and each still gets its own reply, so an error does not end the
  // session.
  ASSERT_EQ(r.size(), 8u);
  // "and others" adds no author, bare numbers are accepted as values, and TeX quotes become curly
  // ones.
  EXPECT_NE(r[0].find(R"({"id":"smith2019","source_type":"article-journal","title":"“Word”",)"
                      R"("authors":["Smith, John","Doe, Jane"],"editors":[],"translators":[],"year":"2019",)"
                      R"("container_title":"Nature","publisher":"","publisher_place":"","volume":"5","issue":"3",)"),
            std::string::npos)
      << r[0];
  EXPECT_NE(r[0].find(R"("genre":"Doctoral dissertation")"), std::string::npos);
  EXPECT_NE(r[0].find(R"({"id":"p1","source_type":"paper-conference","title":"","authors":[],"editors":[],)"
                      R"("translators":[],"year":"","container_title":"Proc",)"),
            std::string::npos);
  EXPECT_NE(r[0].find(R"("url":"https://x.org","accessed":"2021")"), std::string::npos);
  EXPECT_EQ(r[1].rfind("{\"err\":\"Could not read that .bib file: ", 0), 0u) << r[1];
  EXPECT_EQ(r[2], "{\"err\":\"No sources found in that file.\"}");
  EXPECT_EQ(r[3], "{\"err\":\"No records found in that .ris file.\"}");
  EXPECT_EQ(r[4], "{\"err\":\"No sources found in that file.\"}");
  EXPECT_NE(r[5].find(R"({"ok":[{"id":"xnd","source_type":"book")"), std::string::npos) << r[5];
  EXPECT_EQ(r[6].rfind("{\"err\":\"Could not read " + latin1 + ": ", 0), 0u) << r[6];
  EXPECT_EQ(r[7].rfind("{\"err\":\"Could not read /no/such.bib: ", 0), 0u) << r[7];
}

TEST_F(CitationsFixture, ValidateCslFile) {
  // The root element is locale, in the same namespace as a style and preceded by a declaration and
  // a comment. It must get its own message rather than the general one for page.html.
  const std::string locale = file("de.csl",
                                  "<?xml version=\"1.0\"?>\n<!-- terms -->\n<locale "
                                  "xmlns=\"http://purl.org/net/xbiblio/csl\" xml:lang=\"de-DE\"/>\n");
  const std::string html = file("page.html", "<html><body><p>Hi</body></html>");
  // Needs the system's CSL styles installed; the title expected in r[0] comes from that file.
  const std::string apa = file("apa.csl", slurp("/usr/share/citation-style-language/styles/apa.csl"));
  // No project is opened here, so r[0] already answers the first validation. A blank path counts
  // as no file selected, and surrounding spaces are trimmed before the path is reported.
  auto r = replies(run(cmd("validate_csl_file", "{\"path\":" + q(apa) + "}") +
                     cmd("validate_csl_file", "{\"path\":\"   \"}") +
                     cmd("validate_csl_file", "{\"path\":" + q(locale) + "}") +
                     cmd("validate_csl_file", "{\"path\":" + q(html) + "}") +
                     cmd("validate_csl_file", "{\"path\":\" /no/x.csl \"}")));
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], "{\"ok\":\"American Psychological Association 7th edition\"}");
  EXPECT_EQ(r[1], "{\"err\":\"No custom .csl file selected.\"}");
  EXPECT_EQ(r[2],
            "{\"err\":\"That .csl file is a locale file — it holds one language's terms, not a citation style. "
            "Choose the style's own .csl file instead.\"}");
  EXPECT_EQ(r[3].rfind("{\"err\":\"That file is not a CSL citation style Parvel can read (", 0), 0u) << r[3];
  // Only the fixed start and end are compared, leaving the detail between the parentheses free to
  // vary.
  EXPECT_EQ(r[3].substr(r[3].size() - 4), ").\"}");
  EXPECT_EQ(r[4].rfind("{\"err\":\"Could not read /no/x.csl: ", 0), 0u) << r[4];
}

TEST_F(CitationsFixture, CitationUsage) {
  const std::string trash = sql(db_, "SELECT id FROM documents WHERE system_role='trash'");
  const std::string draft = sql(db_, "SELECT id FROM documents WHERE system_role='draft'");
  ASSERT_FALSE(trash.empty());
  // Two single quotes stand for one JSON double quote; insert converts them. This document cites S
  // twice within one paragraph.
  const std::string two =
      R"({''type'':''doc'',''content'':[{''type'':''paragraph'',''content'':[{''type'':''citationRef'',)"
      R"(''attrs'':{''sourceId'':''S''}},{''type'':''citationRef'',''attrs'':{''sourceId'':''S''}}]}]})";
  const std::string one = R"({''type'':''doc'',''content'':[{''type'':''citationRef'',''attrs'':{''sourceId'':''S''}}]})";
  auto insert = [&](const std::string& id, const std::string& parent, const std::string& content) {
    std::string json = content;
    // Each pair becomes backslash plus quote, which the shell reduces to a plain quote. The
    // replacement contains no single quotes, so the loop ends.
    for (size_t p; (p = json.find("''")) != std::string::npos;) json.replace(p, 2, "\\\"");
    sql(db_, "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) "
             "VALUES ('" + id + "', '" + parent + "', '" + id + "', '" + json + "', 'scene', 50, 't', 't')");
  };
  insert("chapter", draft, two);
  insert("trashed", trash, one);
  // Confirms both rows exist first, since the usage count alone would not reveal a failed insert
  // of the trashed document.
  ASSERT_EQ(sql(db_, "SELECT count(*) FROM documents WHERE id IN ('chapter','trashed')"), "2");
  auto r = on_book(cmd("save_citation_sources", R"({"sources":[{"id":"S"},{"id":"never"}]})") + cmd("citation_usage"));
  ASSERT_EQ(r.size(), 2u);
  // Both references in the chapter count, and the one under the trash does not, or S would be 3.
  // The uncited source is left out rather than listed as 0.
  EXPECT_EQ(r[1], "{\"ok\":{\"S\":2}}");
}
