// Research material through parvel-invoke: the research tree and imported
// files, pages saved with a browser (HTML, PDF, web archives), and the web
// commands against a loopback HTTP server that the suite starts
// (fixtures/research_server.py): snapshots, their reload, pictures by address,
// and the client's refusals (other schemes after a redirect, size caps).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "bodies_project.hpp"
#include "json/value.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "platform/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using parvel::json::Value;

// These sentences are compared with whole reply lines, so a changed word or an added space in the
// program's JSON makes the tests fail.
const std::string kNoProject = "{\"err\":\"No project open\"}";
const std::string kCouldNotReach =
    "{\"err\":\"Parvel couldn't reach that page. Check your internet connection and the link, then try again.\"}";
const std::string kWontShow =
    "{\"err\":\"This website won't let Parvel show it. Open it in your browser, right-click the page, choose Print, "
    "and save it as a PDF. Then click Import PDF below.\"}";
const std::string kMissing = "{\"err\":\"That page doesn't exist. Check the link and try again.\"}";
const std::string kBadArchive = "{\"err\":\"Couldn't read that Web Archive file. It may be corrupted or empty.\"}";

fs::path fixture(const std::string& name) {
  return fs::path(PARVEL_SOURCE_DIR) / "tests/web_page/fixtures" / name;
}

// The loopback server, one for the whole suite.
class Server {
 public:
  // Forks the Python server and waits for it to create port_file, from which the port is read. On
  // failure port_ stays 0, which SetUp() turns into a test failure.
  void start(const fs::path& port_file) {
    // A file left by an earlier process with the same pid would end the wait at once and hand over
    // an old port.
    fs::remove(port_file);
    const std::string script = std::string(PARVEL_SOURCE_DIR) + "/tests/main/fixtures/research_server.py";
    pid_ = ::fork();
    // The child must never return into the test program, or the suite would run twice. If exec
    // fails, _exit ends it without flushing the output buffers copied from the parent.
    if (pid_ == 0) {
      ::execlp("python3", "python3", script.c_str(), port_file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Generous: a loaded machine may take seconds to start python.
    for (int i = 0; i < 2400 && !fs::exists(port_file); ++i) {
      // With WNOHANG, waitpid returns the pid only once the child has ended. It is then already
      // reaped, so pid_ is cleared to keep stop() from signalling a number the system may have
      // given to another process.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      // 2400 rounds of 25 ms give the server up to about 60 seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::ifstream(port_file) >> port_;
  }
  // Waiting after the signal reaps the child, so no zombie remains. Clearing pid_ makes a second
  // call, or a call after a failed start, do nothing.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // The path must bring its own leading slash, since it follows the port directly. Valid only
  // after start() has read a port.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

Server server;

class Research : public ProjectInvokeFixture {
 protected:
  // Runs once before the first test of the suite. The pid in the file name keeps test processes
  // running at the same time from reading each other's port.
  static void SetUpTestSuite() {
    server.start(fs::temp_directory_path() / ("parvel-research-port-" + std::to_string(::getpid())));
  }
  static void TearDownTestSuite() { server.stop(); }

  // A failed assertion here makes GoogleTest skip the test body, so no test runs against port 0.
  // The book has to exist before its research folder's id can be asked for.
  void SetUp() override {
    ProjectInvokeFixture::SetUp();
    ASSERT_GT(server.port(), 0) << "the loopback server did not start";
    make_book();
    research_ = parvel::json::parse(on_book(cmd("get_system_folder_ids"))[0])->find("ok")->find("researchId")->as_string();
  }

  fs::path folder() const { return book_.parent_path(); }
  // Quotes and escapes a string as JSON, so that paths and addresses can be joined into
  // hand-written argument objects.
  static std::string q(const std::string& s) { return parvel::json::to_string(Value(s)); }

  // The replies of the requests, in request order (asynchronous ones too).
  std::vector<std::string> calls(const std::vector<std::pair<std::string, std::string>>& requests) {
    // All requests go into a single run, each tagged with its index, because asynchronous replies
    // may arrive in another order. The replies are sorted back by that tag.
    std::string input;
    for (size_t i = 0; i < requests.size(); ++i) {
      // The command's opening brace is dropped and a new one with the id put before it: for index
      // 2, {...} becomes {"id":2,...}.
      std::string line = cmd(requests[i].first, requests[i].second);
      input += "{\"id\":" + std::to_string(i) + "," + line.substr(1);
    }
    // The closing request comes last under id -1. Its reply is collected like the others but never
    // returned, since the final loop counts from 0.
    input += "{\"id\":-1," + cmd("mark_project_closed_cleanly").substr(1);
    std::stringstream out(run(input, "'" + book_.string() + "'"));
    std::map<long, std::string> by_id;
    for (std::string line; std::getline(out, line);) {
      auto v = parvel::json::parse(line);
      // Output that is not JSON, or that carries no id, answers none of these requests and is
      // passed over.
      if (!v.ok() || !v->find("id")) continue;
      const long id = static_cast<long>(v->find("id")->number());
      // Removing the id lets tests compare whole replies: {"id":3,"ok":null} becomes {"ok":null}.
      // The pattern is anchored at the start, so it relies on id being the first key.
      by_id[id] = std::regex_replace(line, std::regex("^\\{\"id\":-?[0-9]+,"), "{");
    }
    std::vector<std::string> replies;
    // A request that got no reply yields an empty string here, so the result has one entry per
    // request and the indexes in the tests stay right.
    for (size_t i = 0; i < requests.size(); ++i) replies.push_back(by_id[static_cast<long>(i)]);
    return replies;
  }
  // Makes a run of its own for one request. Use calls() when several requests must share a run.
  std::string call(const std::string& name, const std::string& args) { return calls({{name, args}})[0]; }

  // Unwraps a successful reply. On an error it records a failure showing the reply and returns a
  // default Value, because a function that returns a value cannot use ASSERT.
  static Value ok(const std::string& reply) {
    auto v = parvel::json::parse(reply);
    EXPECT_TRUE(v.ok() && v->find("ok")) << reply;
    return v.ok() && v->find("ok") ? *v->find("ok") : Value();
  }
  // Tells three cases apart in one string: the text itself, "null" for a JSON null, and "?" for a
  // missing key or another type. A test expecting "null" therefore fails if the key is absent.
  static std::string field(const Value& doc, const char* key) {
    const Value* v = doc.find(key);
    return v && v->is_string() ? v->as_string() : (v && v->is_null() ? "null" : "?");
  }

  // Sorted because directory order is unspecified. With the error code, a folder that was never
  // created gives an empty list instead of an exception.
  std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The temporary stream is closed at the end of its statement, so the bytes are written out
  // before the path is handed to a command.
  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / "sources" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Id of the project's research root, read anew for each test and used as the parent of most
  // items.
  std::string research_;
};

// Lower-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. With
// its hyphens it is 36 characters long, hence the .{36} in the path patterns.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(Research, ImportedFilesAreCopiedByKindAndListedInTheTree) {
  const fs::path notes = put("Notes.MD", "# notes");
  const fs::path bare = put("README", "plain");
  const fs::path photo = put("Photo.JPEG", "jpg");
  const std::string folder_reply = call("create_research_folder", "{\"parentId\":" + q(research_) + ",\"name\":\" Sources \"}");
  const Value box = ok(folder_reply);
  const std::string box_id = field(box, "id");
  EXPECT_EQ(field(box, "name"), " Sources ");
  EXPECT_EQ(field(box, "doc_type"), "folder");
  EXPECT_EQ(field(box, "file_path"), "");

  auto r = calls({{"import_research_file", "{\"sourcePath\":" + q(notes.string()) + "}"},
                  {"import_research_file_to", "{\"sourcePath\":" + q(bare.string()) + ",\"parentId\":" + q(box_id) + "}"},
                  {"import_research_file_to", "{\"sourcePath\":" + q(photo.string()) + ",\"parentId\":" + q(box_id) + "}"},
                  {"import_research_file", "{\"sourcePath\":" + q((dir_ / "sources/absent.txt").string()) + "}"},
                  {"get_research_items", "{\"parentId\":" + q(box_id) + "}"}});
  const Value md = ok(r[0]);
  // The shown name keeps the source's capitals, while the stored copy gets a lower-case extension
  // and a UUID for a name.
  EXPECT_EQ(field(md, "name"), "Notes.MD");
  // No parentId was sent, so the item lands under the research root.
  EXPECT_EQ(field(md, "parent_id"), research_);
  EXPECT_EQ(field(md, "doc_type"), "imported");
  EXPECT_EQ(field(md, "file_type"), "text");
  EXPECT_EQ(field(md, "mime_type"), "text/markdown");
  EXPECT_EQ(field(md, "source_url"), "null");
  std::smatch m;
  const std::string md_path = field(md, "file_path");
  ASSERT_TRUE(std::regex_match(md_path, m, std::regex("research/files/(.{36})\\.md"))) << md_path;
  EXPECT_TRUE(std::regex_match(m[1].str(), kUuid));
  EXPECT_EQ(slurp(folder() / md_path), "# notes");

  const Value other = ok(r[1]);
  // README has no extension: it gets the general kind and type, and its copy has no suffix.
  EXPECT_EQ(field(other, "file_type"), "other");
  EXPECT_EQ(field(other, "mime_type"), "application/octet-stream");
  EXPECT_TRUE(std::regex_match(field(other, "file_path"), std::regex("research/files/.{36}")));
  // Positions count from 0 within the parent, so README gets 0 and the photo, imported next, gets
  // 1.
  EXPECT_EQ(other.find("position")->number(), 0);
  const Value image = ok(r[2]);
  EXPECT_EQ(field(image, "file_type"), "image");
  EXPECT_TRUE(std::regex_match(field(image, "file_path"), std::regex("research/images/.{36}\\.jpeg")));
  EXPECT_EQ(image.find("position")->number(), 1);
  // Only the start is compared, which leaves the wording of the missing-file error free.
  EXPECT_EQ(r[3].rfind("{\"err\":", 0), 0u) << r[3];
  const Value listed = ok(r[4]);
  ASSERT_EQ(listed.as_array().size(), 2u);
  EXPECT_EQ(field(listed.as_array()[0], "id"), field(other, "id"));

  // Rename, move, delete: rows change, the copies stay on disk.
  r = calls({{"rename_research_item", "{\"id\":" + q(field(other, "id")) + ",\"name\":\"Read me\"}"},
             {"move_research_item",
              "{\"id\":" + q(field(image, "id")) + ",\"newParentId\":" + q(research_) + ",\"position\":0}"},
             {"move_research_item", "{\"id\":" + q(box_id) + ",\"newParentId\":" + q(box_id) + ",\"position\":0}"},
             {"get_research_items", "{\"parentId\":" + q(box_id) + "}"},
             {"delete_research_item", "{\"id\":" + q(box_id) + "}"},
             {"get_research_items", "{\"parentId\":" + q(box_id) + "}"},
             {"get_research_file_url", "{\"relativePath\":\"research/files/none.txt\"}"},
             {"move_research_item",
              "{\"id\":" + q(box_id) + ",\"newParentId\":" + q(research_) + ",\"position\":2147483648}"}});
  EXPECT_EQ(r[0], "{\"ok\":null}");
  EXPECT_EQ(r[1], "{\"ok\":null}");
  EXPECT_EQ(r[2], "{\"err\":\"Invalid parameter name: Cannot move a document into itself\"}");
  // The photo was moved to the root just before, so only the renamed README is left in the box.
  ASSERT_EQ(ok(r[3]).as_array().size(), 1u);
  EXPECT_EQ(field(ok(r[3]).as_array()[0], "name"), "Read me");
  EXPECT_EQ(r[4], "{\"ok\":null}");
  // Deleting the folder also empties the list of its children.
  EXPECT_EQ(r[5], "{\"ok\":[]}");
  // The command only builds a path: this file does not exist, and the answer is still ok.
  EXPECT_EQ(ok(r[6]).as_string(), (folder() / "research/files/none.txt").string());
  // 2147483648 is one more than the largest signed 32-bit number, and it must be refused rather
  // than wrapped to a negative position.
  EXPECT_NE(r[7].find("position"), std::string::npos) << r[7];
  // The copies of Notes.MD and README are both still there, although README's folder was deleted.
  // The failed import added none.
  EXPECT_EQ(files_in(folder() / "research/files").size(), 2u);
  EXPECT_EQ(files_in(folder() / "research/images").size(), 1u);
}

TEST_F(Research, WithTheProjectInMemoryTheFileCommandsRefuse) {
  const fs::path page = put("a.html", "<p>x</p>");
  // No book is passed to run() here, unlike in calls(). The made-up parent "p" does not matter, as
  // the refusal is the same for every command.
  std::stringstream out(run(cmd("import_research_file", "{\"sourcePath\":" + q(page.string()) + "}") +
                            cmd("import_research_file_to", "{\"sourcePath\":" + q(page.string()) + ",\"parentId\":\"p\"}") +
                            cmd("import_saved_webpage", "{\"sourcePath\":" + q(page.string()) + ",\"parentId\":\"p\"}") +
                            cmd("get_research_file_url", "{\"relativePath\":\"x\"}") +
                            cmd("fetch_and_upload_image", "{\"url\":" + q(server.url("/pictures/a.svg")) + "}")));
  for (std::string line; std::getline(out, line);) EXPECT_EQ(line, kNoProject);
}

TEST_F(Research, SavedPagesKeepTheirAddressAndTitle) {
  const std::string body = std::string(300, 'w');
  const fs::path saved = put("Saved.html", "<!-- saved from url=(0021)https://example.com/ -->\n<title> Kept Title </title>" + body);
  // Two oddities in one file: a scheme in capitals, and a byte, 0xFF, that can never occur in
  // UTF-8.
  const fs::path caps = put("x.HTML", "<!-- saved from url=(0022)HTTPS://example.com/ -->\xff" + body);
  const fs::path pdf = put("Printed.pdf", "%PDF-1.4 x");
  const fs::path mht = put("page.mht", "MIME");
  auto r = calls({{"import_saved_webpage", "{\"sourcePath\":" + q(saved.string()) + ",\"parentId\":" + q(research_) + "}"},
                  {"import_saved_webpage", "{\"sourcePath\":" + q(caps.string()) + ",\"parentId\":" + q(research_) + "}"},
                  {"import_saved_webpage", "{\"sourcePath\":" + q(pdf.string()) + ",\"parentId\":" + q(research_) + "}"},
                  {"import_saved_webpage", "{\"sourcePath\":" + q(mht.string()) + ",\"parentId\":" + q(research_) + "}"},
                  {"import_saved_webpage",
                   "{\"sourcePath\":" + q(fixture("full.webarchive").string()) + ",\"parentId\":" + q(research_) + "}"},
                  {"import_saved_webpage", "{\"sourcePath\":" + q(fixture("extra_key.webarchive").string()) +
                                               ",\"parentId\":" + q(research_) + "}"},
                  {"import_saved_webpage", "{\"sourcePath\":" + q(fixture("self_reference.webarchive").string()) +
                                               ",\"parentId\":" + q(research_) + "}"}});
  const Value page = ok(r[0]);
  EXPECT_EQ(field(page, "source_url"), "https://example.com/");
  // The spaces around the title in the page are trimmed.
  EXPECT_EQ(field(page, "name"), "Kept Title");
  EXPECT_EQ(field(page, "file_type"), "webpage");
  EXPECT_EQ(field(page, "mime_type"), "text/html");
  EXPECT_EQ(field(page, "file_path"), "research/pages/" + field(page, "id") + ".html");
  EXPECT_EQ(slurp(folder() / field(page, "file_path")), slurp(saved));

  const Value upper = ok(r[1]);
  // The capital HTTPS address is not taken over, and without a title the name falls back to the
  // file's name, less its extension.
  EXPECT_EQ(field(upper, "source_url"), "null");
  EXPECT_EQ(field(upper, "name"), "x");
  EXPECT_EQ(field(upper, "file_type"), "webpage");
  // EF BF BD is U+FFFD, the replacement character, standing where the invalid byte was.
  EXPECT_NE(slurp(folder() / field(upper, "file_path")).find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(upper.find("position")->number(), page.find("position")->number() + 1);

  const Value printed = ok(r[2]);
  EXPECT_EQ(field(printed, "name"), "Printed");
  EXPECT_EQ(field(printed, "file_type"), "pdf");
  EXPECT_EQ(field(printed, "file_path"), "research/files/" + field(printed, "id") + ".pdf");
  EXPECT_EQ(r[3],
            "{\"err\":\"Parvel can't open that kind of file. In your browser, right-click the page, choose Print, and "
            "save it as a PDF. Then import the PDF.\"}");

  const Value archived = ok(r[4]);
  // The archived page has a title, as the stored text below shows, yet the item is named after the
  // archive file.
  EXPECT_EQ(field(archived, "name"), "full");
  EXPECT_EQ(field(archived, "source_url"), "https://example.com/article");
  EXPECT_NE(slurp(folder() / field(archived, "file_path")).find("<title>Archived Page</title>"), std::string::npos);
  EXPECT_EQ(r[5], kBadArchive);
  EXPECT_EQ(r[6], kBadArchive);
  // Saved.html, x.HTML and the full archive. The PDF went to research/files, and the refused files
  // left nothing behind.
  EXPECT_EQ(files_in(folder() / "research/pages").size(), 3u);
}

TEST_F(Research, SnapshotsAreFetchedDecodedAndRefusedByTheirSentences) {
  auto fetch = [&](const std::string& url) {
    return std::make_pair(std::string("fetch_web_snapshot"), "{\"url\":" + q(url) + ",\"parentId\":" + q(research_) + "}");
  };
  auto r = calls({fetch(server.url("/page/200")), fetch(server.url("/page/199")), fetch(server.url("/status/410")),
                  fetch(server.url("/status/404")), fetch(server.url("/status/403")), fetch("http://127.0.0.1:1/"),
                  fetch(" " + server.url("/page/200")), fetch("HTTP://example.com/"), fetch(server.url("/sjis")),
                  fetch(server.url("/notitle")), fetch(server.url("/redirect-page")),
                  fetch(server.url("/redirect-file")), fetch(server.url("/big"))});
  const Value saved = ok(r[0]);
  EXPECT_EQ(field(saved, "name"), "Page 200");
  EXPECT_EQ(field(saved, "file_type"), "webpage");
  EXPECT_EQ(field(saved, "source_url"), server.url("/page/200"));
  EXPECT_EQ(field(saved, "file_path"), "research/pages/" + field(saved, "id") + ".html");
  EXPECT_NE(slurp(folder() / field(saved, "file_path")).find(std::string(200, 'x')), std::string::npos);
  // Just under the accepted page of 200, this one gets the same sentence as the 403 reply below.
  EXPECT_EQ(r[1], kWontShow);
  EXPECT_EQ(r[2], kMissing);
  EXPECT_EQ(r[3], kMissing);
  EXPECT_EQ(r[4], kWontShow);
  EXPECT_EQ(r[5], kCouldNotReach);
  const std::string bad_link =
      "{\"err\":\"That link doesn't look right. Copy it from your browser's address bar and try again.\"}";
  // A leading space and a capital scheme are both refused as they stand, neither trimmed nor
  // lower-cased first.
  EXPECT_EQ(r[6], bad_link);
  EXPECT_EQ(r[7], bad_link);
  const Value sjis = ok(r[8]);
  // The expected name and text are UTF-8, so the page must be converted before its title is read
  // and its file written.
  EXPECT_EQ(field(sjis, "name"), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_NE(slurp(folder() / field(sjis, "file_path")).find("\xE3\x81\x82\xE3\x81\x82"), std::string::npos);
  // A page without a title is named by its address.
  EXPECT_EQ(field(ok(r[9]), "name"), server.url("/notitle"));
  EXPECT_EQ(field(ok(r[10]), "name"), "Page 250");
  // Another scheme after a redirect, and a page over the cap: nothing stored.
  EXPECT_EQ(r[11], kCouldNotReach);
  EXPECT_EQ(r[12], "{\"err\":\"This page is too large to save (more than 20 MB). Open it in your browser, right-click "
                   "the page, choose Print, and save it as a PDF. Then click Import PDF below.\"}");
  // Replies 0, 8, 9 and 10 were saved and the other nine refused. The row count below must agree
  // with the files.
  EXPECT_EQ(files_in(folder() / "research/pages").size(), 4u);
  EXPECT_EQ(sql("SELECT count(*) FROM documents WHERE file_type = 'webpage';"), "4");
}

TEST_F(Research, AReloadRewritesOnlyTheFileOfAConfinedPath) {
  const Value doc = ok(call("fetch_web_snapshot", "{\"url\":" + q(server.url("/counter")) + ",\"parentId\":" + q(research_) + "}"));
  const std::string id = field(doc, "id");
  const fs::path file = folder() / field(doc, "file_path");
  // The space after the number keeps "request 1 " from also matching request 10 or later.
  EXPECT_NE(slurp(file).find("request 1 "), std::string::npos);
  const std::string again = call("reload_web_snapshot", "{\"id\":" + q(id) + "}");
  // The reload returns the same document, field for field; only the file's content changes.
  EXPECT_EQ(ok(again), doc);
  EXPECT_NE(slurp(file).find("request 2 "), std::string::npos);

  // A stored path that leaves the project folder, a document without an
  // address, one that is not there.
  sql("UPDATE documents SET file_path = '../x.html' WHERE id = '" + id + "';");
  const Value plain = ok(call("create_research_folder", "{\"parentId\":" + q(research_) + ",\"name\":\"F\"}"));
  auto r = calls({{"reload_web_snapshot", "{\"id\":" + q(id) + "}"},
                  {"reload_web_snapshot", "{\"id\":" + q(field(plain, "id")) + "}"},
                  {"reload_web_snapshot", "{\"id\":\"nothing\"}"}});
  EXPECT_EQ(r[0].rfind("{\"err\":", 0), 0u) << r[0];
  // This is where ../x.html would have been written, next to the project folder.
  EXPECT_FALSE(fs::exists(folder().parent_path() / "x.html"));
  EXPECT_EQ(r[1], "{\"err\":\"Document has no source URL\"}");
  EXPECT_EQ(r[2], "{\"err\":\"Document not found\"}");
  // A stored address of another scheme is not read either.
  sql("UPDATE documents SET file_path = 'research/pages/" + id + ".html', source_url = 'file:///etc/hostname' "
      "WHERE id = '" + id + "';");
  // The path was put back to a good one first, so the stored address alone causes this refusal.
  // The file keeps its second version.
  EXPECT_EQ(call("reload_web_snapshot", "{\"id\":" + q(id) + "}"), kCouldNotReach);
  EXPECT_NE(slurp(file).find("request 2 "), std::string::npos);
}

TEST_F(Research, PicturesByAddressAreStoredByContentWithTheirName) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";
  // Stored as the drawing rewrite writes it.
  const std::string svg_name = parvel::platform::sha256_hex(parvel::platform::rewrite_svg(svg)->svg) + ".svg";
  auto fetch = [&](const std::string& url) { return std::make_pair(std::string("fetch_and_upload_image"), "{\"url\":" + q(url) + "}"); };
  auto r = calls({fetch(server.url("/pictures/icon.svg")), fetch(server.url("/pictures/icon.svg?size=2")),
                  fetch(server.url("/pictures/My_Cat-photo.jpg?x=1")), fetch(server.url("/pictures/raw.bin")),
                  fetch(server.url("/status/404")), fetch("ftp://x"), fetch(server.url("/bigpicture")),
                  fetch(server.url("/redirect-file"))});
  EXPECT_EQ(r[0], "{\"ok\":\"" + svg_name + "\"}");
  // The other address serves the same drawing, so the same content gives the same name.
  EXPECT_EQ(r[1], r[0]);
  // A real JPEG with the name in a comment (research_server.py).
  const std::string jpg_name = ok(r[2]).as_string();
  // 64 hexadecimal digits of a SHA-256 and the four characters of ".jpg".
  EXPECT_EQ(jpg_name.size(), 64u + 4u) << r[2];
  EXPECT_EQ(jpg_name.substr(64), ".jpg");
  // Served as image/png, but JPEG bytes: named by what they are.
  EXPECT_EQ(ok(r[3]).as_string().substr(64), ".jpg");
  EXPECT_EQ(r[4], "{\"err\":\"Request failed: HTTP 404 Not Found\"}");
  EXPECT_EQ(r[5], "{\"err\":\"Only http/https URLs are supported\"}");
  EXPECT_EQ(r[6], "{\"err\":\"The picture is larger than 50 MB, so it was not added.\"}");
  // The error goes on with the address, which holds a port that varies by run, so only its start
  // is compared.
  EXPECT_EQ(r[7].rfind("{\"err\":\"error sending request for url", 0), 0u) << r[7];
  // Asked afterwards: the fetches answer when their requests end.
  const Value names = ok(call("get_image_names", "{}"));
  EXPECT_EQ(field(names, svg_name.c_str()), "icon");
  // Made from My_Cat-photo.jpg?x=1: the query and extension go, and the underscore and hyphen
  // become spaces.
  EXPECT_EQ(field(names, jpg_name.c_str()), "My Cat photo");
  // One drawing, shared by the first two requests, and two JPEGs; the four refused requests stored
  // nothing.
  EXPECT_EQ(files_in(folder() / ".parvel-assets").size(), 3u);
}

// What a server sends passes the checks of an uploaded picture: whatever its
// Content-Type says, a web page and a picture too large to open are refused
// with a sentence and not kept; a drawing is kept as the drawing rewrite
// writes it, without its handler and without what it would fetch.
TEST_F(Research, PicturesByAddressPassTheChecksOfUploads) {
  auto fetch = [&](const std::string& name) {
    return std::make_pair(std::string("fetch_and_upload_image"), "{\"url\":" + q(server.url("/hostile/" + name)) + "}");
  };
  auto r = calls({fetch("notimage.png"), fetch("flood.png"), fetch("onload.svg"), fetch("escaped.svg"),
                  fetch("fake.jpg"), fetch("cut.jpg"), fetch("page.avif"), fetch("page.gif")});
  EXPECT_EQ(r[0], "{\"err\":\"That address doesn't lead to a picture (the website sent a web page or another kind of "
                  "file), so nothing was added. Open the picture on its own in your browser, copy its address from the "
                  "address bar and try again.\"}");
  // 60000 × 60000 is 3.6 billion pixels, far above the limit of 134 million. C3 97 is the
  // multiplication sign in UTF-8.
  EXPECT_EQ(r[1], "{\"err\":\"This picture is 60000 \xC3\x97 60000 pixels, more than Parvel can open (134 million "
                  "pixels at most). Make it smaller and add it again.\"}");
  std::vector<std::string> drawings;
  for (size_t i : {2u, 3u}) {
    ASSERT_TRUE(r[i].starts_with("{\"ok\":\"")) << r[i];
    drawings.push_back(ok(r[i]).as_string());
  }
  // Bytes that begin like a JPEG must also decode as one.
  const std::string undecodable =
      "{\"err\":\"What that address sent begins like a picture but cannot be read as one (it may be damaged or cut "
      "short), so nothing was added. Open the picture on its own in your browser and try again, or save it and add "
      "it from your computer.\"}";
  EXPECT_EQ(r[4], undecodable);
  EXPECT_EQ(r[5], undecodable);
  // So must an AVIF's or a GIF's first bytes followed by a web page, whatever
  // size those first bytes seem to give.
  EXPECT_EQ(r[6], undecodable);
  EXPECT_EQ(r[7], undecodable);
  std::sort(drawings.begin(), drawings.end());
  drawings.erase(std::unique(drawings.begin(), drawings.end()), drawings.end());  // stored by their bytes
  // files_in() sorts, so the drawings are sorted too. Equality also proves that none of the six
  // refused requests left a file, which is why the AVIF is fetched only afterwards.
  EXPECT_EQ(files_in(folder() / ".parvel-assets"), drawings);
  for (const std::string& name : drawings) {
    const std::string kept = slurp(folder() / ".parvel-assets" / name);
    EXPECT_EQ(kept.find("onload"), std::string::npos) << kept;
    // The server's own address must be gone from the kept drawing, or opening it could send a
    // request there.
    EXPECT_EQ(kept.find("127.0.0.1"), std::string::npos) << kept;
  }
  // A whole AVIF is kept under its own extension.
  const std::string avif = ok(call("fetch_and_upload_image", "{\"url\":" + q(server.url("/pictures/still.avif")) + "}"))
                               .as_string();
  EXPECT_EQ(avif.substr(64), ".avif") << avif;
}

}  // namespace
