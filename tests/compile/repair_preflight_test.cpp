// The pre-export check and the repair of pictures on the web, against a small
// HTTP server on the loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "compile/compile_core.hpp"
#include "compile/image_repair.hpp"
#include "compile/picture_screen.hpp"
#include "json/value.hpp"
#include "compile/preflight.hpp"
#include "compile_test_support.hpp"
#include "db/style_store.hpp"
#include "tiptap/walkers.hpp"
#include "platform/file_io.hpp"
#include "platform/sha256.hpp"

namespace parvel::compile {
namespace {

namespace fs = std::filesystem;
using testing::Binder;

// Answers GET requests from a table of path -> (status line, content type, body).
class TinyServer {
 public:
  struct Answer {
    std::string status = "200 OK";
    std::string content_type;
    std::string body;
  };
  // Opens the listening socket and starts serving before it returns. The thread comes last because
  // it uses the descriptor and the table at once. A request that arrives before the first accept
  // waits in the listen queue, so a test can use url() straight away.
  explicit TinyServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // getsockname then reads the choice back for url().
    a.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  // The server thread mostly sits blocked in accept, where the flag alone would not reach it.
  // Shutting the socket down makes accept fail on Linux, serve() returns and the join can finish.
  // Without the join, destroying the std::thread would end the program.
  ~TinyServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int hits(const std::string& path) { return hits_[path].load(); }

 private:
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      // A read may bring just part of the request, so pieces are gathered until the blank line
      // that ends the headers. A client that hangs up early ends the loop too.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      const size_t sp1 = req.find(' ');
      const size_t sp2 = req.find(' ', sp1 + 1);
      // For "GET /a.jpg HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
      // position 4. A connection that sent nothing has no space and gets an empty path.
      const std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
      // Counted before the answer is written, so a client that has its answer is already in the
      // count.
      hits_[path]++;
      Answer a;
      if (auto it = answers_.find(path); it != answers_.end()) {
        a = it->second;
      } else {
        a.status = "404 Not Found";
      }
      // The length and the closing of the connection both tell the client where the body ends; no
      // connection serves a second request.
      std::string resp = "HTTP/1.1 " + a.status + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                         "\r\nConnection: close\r\n";
      if (!a.content_type.empty()) resp += "Content-Type: " + a.content_type + "\r\n";
      resp += "\r\n" + a.body;
      ssize_t w = write(c, resp.data(), resp.size());
      (void)w;
      close(c);
    }
  }
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::atomic<int>> hits_;
  int fd_ = -1;
  int port_ = 0;
  // Set by the destructor and read by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The addresses go into the JSON text unescaped, so the caller must pass strings that need no
// escaping.
std::string image_doc(const std::vector<std::string>& srcs) {
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < srcs.size(); ++i) {
    if (i) out += ",";
    out += R"({"type":"image","attrs":{"src":")" + srcs[i] + R"("}})";
  }
  return out + "]}";
}

// Owns a fresh folder for one test and deletes it with its contents, also when an ASSERT leaves
// the test early.
class RepairPreflightTempDir {
 public:
  RepairPreflightTempDir() {
    // mkdtemp writes the new name over the X characters, so it needs a string that may be changed.
    std::string t = (fs::temp_directory_path() / "parvel-compile-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~RepairPreflightTempDir() {
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Case matters: image/jpeg with a parameter gives jpg, but image/JPEG is not recognised. A missing
// header, a type that is no picture and an unknown name fall back to png.
TEST(ImageRepairTest, ExtensionFromContentType) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"image/jpeg; charset=x", "jpg"}, {"image/svg+xml", "svg"},     {"image/JPEG", "png"},
      {"application/octet-stream", "png"}, {"jpeg", "png"},          {std::nullopt, "png"},
      {"image/webp", "webp"},           {"image/gif", "gif"},         {"image/avif", "avif"},
      {"image/jpg/extra", "jpg"},       {"image/jp\xc3\xa9g", "png"},
  };
  for (const auto& [ct, ext] : cases) EXPECT_EQ(image_extension_for_content_type(ct), ext) << ct.value_or("none");
}

TEST(ImageRepairTest, FetchesStoresRewritesAndWarns) {
  // Two addresses hand out the same bytes under different types. Files are named by the hash of
  // the bytes plus the extension, so this must give two files with one hash.
  TinyServer server({{"/a.jpg", {"200 OK", "image/jpeg", "JPEGBYTES"}},
                     {"/same.png", {"200 OK", "image/png", "JPEGBYTES"}}});
  RepairPreflightTempDir dir;
  Binder b;
  const std::string a = server.url("/a.jpg");
  const std::string missing = server.url("/missing.png");
  // The first reference has spaces around the colon after src and the second has none, so both
  // spellings must be found and replaced.
  const std::string stored = R"({"type":"doc","content":[{"type":"image","attrs":{"src" : ")" + a +
                             R"("}},{"type":"image","attrs":{"src":")" + a + R"("}},{"type":"image","attrs":{"src":")" +
                             missing + R"("}},{"type":"image","attrs":{"src":")" + server.url("/same.png") +
                             R"("}},{"type":"heading","content":[{"type":"text","text":"Kept"}]}]})";
  b.add("d1", "", "chapter", "Pictures", stored);

  std::vector<CompileDocument> docs(1);
  docs[0].id = "d1";
  docs[0].title = "Pictures";
  docs[0].content = stored;
  auto warnings = repair_external_images(docs, dir.path, b.conn);

  const std::string hash = platform::sha256_hex("JPEGBYTES");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, "image");
  EXPECT_EQ(warnings[0].doc_id, "d1");
  EXPECT_EQ(warnings[0].message, "In \"Pictures\": image could not be downloaded (" + missing +
                                     ": HTTP 404 Not Found). Delete it and re-insert as PNG or JPG.");
  EXPECT_TRUE(fs::exists(dir.path / (hash + ".jpg")));
  EXPECT_TRUE(fs::exists(dir.path / (hash + ".png")));
  EXPECT_EQ(server.hits("/a.jpg"), 2);  // fetched per reference; the file is written once
  EXPECT_NE(docs[0].content.find(R"("src":")" + hash + R"(.jpg")"), std::string::npos);
  EXPECT_EQ(docs[0].content.find(a), std::string::npos);

  // The repair is also written to the database, so the stored copy is read back: the web address
  // has to be gone there too, not just in the run's documents.
  auto after = db::read_document_content(b.conn, "d1");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->find(a), std::string::npos);
  EXPECT_NE(after->find(missing), std::string::npos);  // the failed one still points at the web
  EXPECT_NE(after->find("Kept"), std::string::npos);
}

TEST(ImageRepairTest, MergedChapterIsRepairedForTheRunOnly) {
  TinyServer server({{"/p.png", {"200 OK", "image/png", "PNG"}}});
  RepairPreflightTempDir dir;
  Binder b;
  std::vector<CompileDocument> docs(1);
  // No document with this id is stored, as happens for a merged chapter. The copy in docs must
  // still be rewritten, and the absent row gives no warning.
  docs[0].id = "chapter-1";
  docs[0].content = image_doc({server.url("/p.png")});
  auto warnings = repair_external_images(docs, dir.path, b.conn);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(docs[0].content.find("http"), std::string::npos);
}

// A picture address with an escaped quote: the rewrite would break the
// document, so the text stays as it was, stored and used, and the picture is
// named in a warning.
TEST(ImageRepairTest, AnAddressWithAnEscapedQuoteKeepsTheDocumentWhole) {
  // /a is served, so an address cut off before the escaped quote would find a real picture. A
  // rewrite that reads the address too short is thus not hidden behind a 404.
  TinyServer server({{"/a", {"200 OK", "image/png", "PNG"}}, {"/ok.png", {"200 OK", "image/png", "PNG2"}}});
  RepairPreflightTempDir dir;
  Binder b;
  const std::string quoted = server.url("/a") + R"(\"b.png)";
  const std::string stored = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Words stay."}]},)"
                             R"({"type":"image","attrs":{"src":")" + quoted + R"("}},{"type":"image","attrs":{"src":")" +
                             server.url("/ok.png") + R"("}}]})";
  // Checks the test's own input first: the later parse checks prove something only if the text was
  // valid to begin with.
  ASSERT_TRUE(json::parse(stored).ok());
  b.add("d1", "", "chapter", "Quoted", stored);
  std::vector<CompileDocument> docs(1);
  docs[0].id = "d1";
  docs[0].title = "Quoted";
  docs[0].content = stored;
  auto warnings = repair_external_images(docs, dir.path, b.conn);
  // Just the quoted address is reported; the other picture is repaired as usual, so one bad
  // address does not hold up its neighbours.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("In \"Quoted\""), std::string::npos) << warnings[0].message;
  EXPECT_NE(warnings[0].message.find(server.url("/a")), std::string::npos) << warnings[0].message;
  EXPECT_TRUE(json::parse(docs[0].content).ok()) << docs[0].content;
  EXPECT_NE(docs[0].content.find("Words stay."), std::string::npos);
  auto after = db::read_document_content(b.conn, "d1");
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(json::parse(*after).ok()) << *after;
  EXPECT_NE(after->find("Words stay."), std::string::npos);
  EXPECT_NE(after->find(quoted), std::string::npos);
  EXPECT_EQ(after->find(server.url("/ok.png")), std::string::npos) << "the sound picture is still repaired";
  // Nothing half-written lies in the pictures folder.
  for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(PreflightTest, ImageAndStructureFindings) {
  RepairPreflightTempDir dir;
  fs::create_directories(dir.path / ".parvel-assets");
  // Stored pictures are looked up in .parvel-assets below the project folder. here.png is the one
  // listed name that exists there, so it alone gives no finding.
  ASSERT_TRUE(platform::write_file(dir.path / ".parvel-assets" / "here.png", "x").ok());
  Binder b;
  b.add("c", "", "chapter", "Ch",
        image_doc({"http://", "https:/", "HTTP://X/y.png", "here.png", "gone.png", "https://e/x.png"}));
  b.add("tp", "", "title_page", "Title", "");
  // A scene directly under a title page is reported, with its parent's title in src; the scene
  // under the chapter gives no finding.
  b.add("under", "tp", "scene", "Misplaced", "");
  b.add("s", "c", "scene", "Fine", "");
  auto issues = run_preflight_checks(b.conn, dir.path);
  // The findings are compared as one text, so their order is tested too: pictures as they stand in
  // the document, then the structure.
  std::string got;
  for (const auto& i : issues) got += i.kind + "|" + i.document + "|" + i.src + "\n";
  EXPECT_EQ(got,
            "external_url|Ch|http://\n"
            "missing_file|Ch|https:/\n"
            "missing_file|Ch|HTTP://X/y.png\n"
            "missing_file|Ch|gone.png\n"
            "external_url|Ch|https://e/x.png\n"
            "orphaned_under_scene|Misplaced|Title\n");

  // Without a project folder there is nowhere to look files up, so none is reported missing.
  auto unsaved = run_preflight_checks(b.conn, std::nullopt);
  size_t missing = 0;
  for (const auto& i : unsaved) missing += i.kind == "missing_file";
  EXPECT_EQ(missing, 0u);
}

TEST(CompileCoreTest, RequestErrorsAndWriterDispatch) {
  Binder b;
  CompileRequest req;
  req.format = ExportFormat::Docx;
  req.output_path = "/nonexistent/out.docx";
  // An empty list means that nothing was chosen; no list at all means that no selection was made.
  // The first fails with its own message although the binder is empty too, and the second gets as
  // far as finding the draft empty.
  req.include_ids = std::vector<std::string>{};
  auto none = compile_core(req, b.conn, nullptr);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().size(), 141u);
  EXPECT_EQ(none.error(), std::string(kNothingTickedError));

  req.include_ids.reset();
  auto empty = compile_core(req, b.conn, nullptr);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), std::string(kEmptyDraftError));

  b.add("c", "", "chapter", "One", testing::doc_json({"words here"}));
  b.add("r1", "", "references", "Refs", "");
  b.add("r2", "", "references", "More refs", "");
  std::vector<CompileDocument> seen;
  // Takes the place of the DOCX writer and keeps what it is given, so the test sees the documents
  // as compile_core prepared them. The hook outlives the test but refers to the local seen, so it
  // must be removed before the test ends.
  compile_writers().docx = [&](const CompileRequest&, const std::vector<CompileDocument>& docs,
                               const theme_config::ProjectStyleConfig&, db::Connection&) -> Status {
    seen = docs;
    return {};
  };
  auto ok = compile_core(req, b.conn, nullptr);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(seen.size(), 1u);  // without a bibliography every references page goes

  // With a heading to offer, the first references page stays and takes the heading as its title
  // instead of Refs. The second page is still dropped.
  compile_writers().references_heading = [](auto&&...) { return std::optional<std::string>("Works Cited"); };
  ASSERT_TRUE(compile_core(req, b.conn, nullptr).ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].id, "r1");
  EXPECT_EQ(seen[1].title, "Works Cited");

  // Clearing the hooks also sets up the last check: a format without a writer gives an error text,
  // not a call through an empty function.
  compile_writers().docx = nullptr;
  compile_writers().references_heading = nullptr;
  auto missing = compile_core(req, b.conn, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "DOCX export is not available in this build.");
}

// The largest unit that gives at least 1 is used, and zeros at the end of the fraction are
// dropped: 1500 ns become 1.5 of the next unit, and 2000000000 ns become 2s. Zero reaches no
// larger unit and stays in ns.
TEST(CompileCoreTest, DurationText) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(duration_debug_text(nanoseconds(1234567)), "1.234567ms");
  EXPECT_EQ(duration_debug_text(nanoseconds(2000000000)), "2s");
  EXPECT_EQ(duration_debug_text(nanoseconds(1500)), "1.5\u00b5s");
  EXPECT_EQ(duration_debug_text(nanoseconds(7)), "7ns");
  EXPECT_EQ(duration_debug_text(nanoseconds(0)), "0ns");
}

// A new book's pages as they are made, with the publisher filled in and the
// ISBN left blank: the check and the export name each placeholder left, with
// its page.
TEST(PreflightTest, UnfilledPlaceholdersWithTheirPage) {
  Binder b;
  const auto copyright = tiptap::special_page_defaults("copyright");
  const auto dedication = tiptap::special_page_defaults("dedication");
  b.add("cr", "", "copyright", "Copyright", std::string(copyright.content_json));
  b.add("d", "", "dedication", "Dedication", std::string(dedication.content_json));
  // Chapters are searched too: the placeholder typed here is reported under One.
  b.add("c", "", "chapter", "One", testing::doc_json({"No [ISBN] here is filled: a chapter is no copyright page."}));
  theme_config::ProjectStyleConfig style = theme_config::default_project_style();
  style.book_metadata.publisher = " Acme Press ";
  // Spaces count as blank, so the ISBN placeholder stays open. The publisher has a value, so no
  // placeholder for it may show up in the list.
  style.book_metadata.isbn = "  ";
  // Neither call below is handed a style, so it has to be in the database for them to find.
  ASSERT_TRUE(db::store_project_style(b.conn, style).ok());

  std::string got;
  for (const auto& i : run_preflight_checks(b.conn, std::nullopt))
    if (i.kind == "placeholder") got += i.document + "|" + i.src + "\n";
  EXPECT_EQ(got, "Copyright|[ISBN]\nDedication|[Name]\nOne|[ISBN]\n");

  CompileRequest req;
  req.format = ExportFormat::Docx;
  req.output_path = "/nonexistent/out.docx";
  // Succeeds without writing a file: the placeholder warnings come from compile_core, not from the
  // writer.
  compile_writers().docx = [](auto&&...) -> Status { return {}; };
  auto warnings = compile_core(req, b.conn, nullptr);
  // Cleared before the checks, so a failing ASSERT cannot leave it in place for a later test.
  compile_writers().docx = nullptr;
  ASSERT_TRUE(warnings.ok()) << warnings.error();
  std::vector<std::string> placeholders;
  for (const auto& w : *warnings)
    if (w.kind == "placeholder") placeholders.push_back(*w.doc_id + ": " + w.message);
  ASSERT_EQ(placeholders.size(), 3u);
  EXPECT_EQ(placeholders[0],
            "cr: \u201cCopyright\u201d still says \u201c[ISBN]\u201d, which is printed as it stands. Fill in the ISBN "
            "in the book details, or delete it from the page.");
}

}  // namespace
}  // namespace parvel::compile

namespace parvel::compile {
namespace {

// Stored pictures that no writer can use safely leave the run's documents,
// each named in a warning, before any writer sees them: a drawing the
// drawing rewrite would draw less of (kept from before every drawing came in
// through it), and a picture too large to open. A drawing the rewrite keeps
// whole goes on (a script is no drawing: the writers carry the rewrite).
TEST(PictureScreenTest, UnusablePicturesAreLeftOutAndNamed) {
  RepairPreflightTempDir dir;
  const fs::path assets = dir.path / ".parvel-assets";
  fs::create_directories(assets);
  // An ASSERT inside a lambda leaves the lambda, not the test: a failed write is recorded and the
  // test goes on.
  auto put = [&](const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(platform::write_file(assets / name, bytes).ok());
  };
  // The label is HTML inside the drawing. Dropping it would lose something the reader sees, which
  // makes the whole picture unusable although the rectangle could be drawn.
  put("bad.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="9" height="9"/><foreignObject width="9" )"
                 R"(height="9"><p xmlns="http://www.w3.org/1999/xhtml">Label</p></foreignObject></svg>)");
  put("scripted.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><rect width="1" height="1"/></svg>)");
  put("good.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1"/></svg>)");
  // The explicit length keeps the zero bytes; without it the string would end at the first one.
  // The file holds just 33 bytes and is still expected to be too large to open, so its size on
  // disk is not what decides.
  put("flood.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\xEA\x60\0\0\xEA\x60\x08\x06\0\0\0\0\0\0\0", 33));
  std::vector<CompileDocument> docs(2);
  docs[0].id = "d1";
  docs[0].title = "One";
  // Three of the four pictures sit in a blockquote, so the screening has to reach below the top
  // level of the tree.
  docs[0].content = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Words."}]},)"
                    R"({"type":"image","attrs":{"src":"bad.svg"}},{"type":"blockquote","content":[)"
                    R"({"type":"image","attrs":{"src":"flood.png"}},{"type":"image","attrs":{"src":"good.svg"}},)"
                    R"({"type":"image","attrs":{"src":"scripted.svg"}}]}]})";
  docs[1].id = "d2";
  docs[1].title = "Two";
  docs[1].title_image_path = "bad.svg";
  docs[1].content = R"({"type":"doc","content":[]})";
  auto warnings = leave_out_unusable_pictures(docs, dir.path);
  // bad.svg is used in both documents and reported once for each, which makes three with
  // flood.png. The title picture of d2 comes last.
  ASSERT_EQ(warnings.size(), 3u);
  // Testing the two ends of the message leaves the wording of the reason between them open.
  EXPECT_TRUE(warnings[2].message.starts_with(
      "In \"Two\": the picture \"bad.svg\" cannot be used (it draws what a book cannot carry: "))
      << warnings[2].message;
  EXPECT_TRUE(warnings[2].message.ends_with(") and is left out. Replace it with a PNG or JPG.")) << warnings[2].message;
  EXPECT_EQ(warnings[2].doc_id, std::optional<std::string>("d2"));
  // A title picture is left out by clearing its path, since there is no node to remove.
  EXPECT_FALSE(docs[1].title_image_path);
  std::string all;
  // The warnings for One are looked up in the joined text, which leaves their order open.
  for (const auto& w : warnings) all += w.message + "\n";
  EXPECT_NE(all.find("In \"One\": the picture \"bad.svg\""), std::string::npos) << all;
  EXPECT_NE(all.find("In \"One\": the picture \"flood.png\" cannot be used (it is too large to open)"), std::string::npos)
      << all;
  EXPECT_EQ(docs[0].content.find("bad.svg"), std::string::npos);
  EXPECT_EQ(docs[0].content.find("flood.png"), std::string::npos);
  EXPECT_NE(docs[0].content.find("good.svg"), std::string::npos);
  EXPECT_NE(docs[0].content.find("scripted.svg"), std::string::npos);
  EXPECT_NE(docs[0].content.find("Words."), std::string::npos);
}

}  // namespace
}  // namespace parvel::compile
