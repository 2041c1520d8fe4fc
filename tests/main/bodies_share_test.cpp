// Sharing with beta readers through parvel-invoke, against a local sharing
// service that records what it receives.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/local_http_server.hpp"
#include "bodies_project.hpp"

namespace fs = std::filesystem;
using parvel::test_support::CannedReply;
using parvel::test_support::LocalHttpServer;

namespace {

// Reading-page links must start with this. SetUp hands it to the application through the
// environment, and the canned replies build their links from it.
const std::string kPrefix = "http://127.0.0.1:1/world/";

// Builds one command line, newline included, so that another command can be appended. Title and
// path are spliced in without escaping and must not contain quotes or backslashes.
std::string share(const std::string& format, const std::string& title, const fs::path& out) {
  return "{\"cmd\":\"share_with_beta_readers\",\"args\":{\"request\":{\"format\":\"" + format +
         R"(","target":"generic","theme_id":"t","output_path":")" + out.string() +
         R"(","metadata":{"title":")" + title +
         R"(","subtitle":"","author":"A","publisher":"","language":"en","year":"2026","is_fiction":true},)"
         R"("options":{"scenes_on_new_page":false,"include_toc":false,"project_mode":"fiction"},"overrides":{}}}})"
         "\n";
}

}  // namespace

// A project whose draft holds one chapter with known text, plus a temporary folder and a writer's
// folder of its own. The tests share through share_at() and then let expect_nothing_left() search
// both folders.
class ShareFixture : public ProjectInvokeFixture {
 protected:
  // The base SetUp runs first because the paths are built on dir_. The environment is set here,
  // before any command runs, so that the started program inherits it.
  void SetUp() override {
    ProjectInvokeFixture::SetUp();
    tmp_ = dir_ / "tmp";
    out_ = dir_ / "writer";
    fs::create_directories(tmp_);
    fs::create_directories(out_);
    // With the temporary folder inside dir_, leftovers of a share can be told from files of other
    // programs.
    setenv("TMPDIR", tmp_.c_str(), 1);
    setenv("PARVEL_WORLD_READING_PREFIX", kPrefix.c_str(), 1);
    make_book();
    // The draft is found by its role, and its direct children give way to the single chapter c1.
    // An empty draft is then one DELETE away.
    const std::string draft = sql("SELECT id FROM documents WHERE system_role = 'draft'");
    sql("DELETE FROM documents WHERE parent_id = '" + draft + "';\n"
        "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) VALUES "
        "('c1', '" + draft + "', 'One', '{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":"
        "[{\"type\":\"text\",\"text\":\"Marmalade at dawn\"}]}]}', 'chapter', 0, 'x', 'x');");
  }
  // Environment variables belong to the whole test process and would reach later tests.
  // PARVEL_WORLD_URL is cleared here too, although share_at() sets it.
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("PARVEL_WORLD_URL");
    unsetenv("PARVEL_WORLD_READING_PREFIX");
    ProjectInvokeFixture::TearDown();
  }
  // Shares once against `base` and gives the reply line.
  std::string share_at(const std::string& base, const std::string& format, const std::string& title) {
    // Set on each call, since each server, and the closed one, has its own address.
    setenv("PARVEL_WORLD_URL", base.c_str(), 1);
    // Replies come in completion order: the share's is the one that is not
    // the closing command's.
    std::string out = run(share(format, title, out_ / "book.docx") + cmd("mark_project_closed_cleanly"),
                          "'" + book_.string() + "'");
    std::vector<std::string> replies;
    std::stringstream ss(out);
    std::string line;
    bool closed = false;
    while (std::getline(ss, line)) {
      // Event lines are no replies. The first {"ok":null} is taken as the closing command's, which
      // works because a share answers with a link or an error. A second one would be kept and
      // break the count below.
      if (line.rfind("{\"event\"", 0) == 0) continue;
      if (line == "{\"ok\":null}" && !closed) {
        closed = true;
        continue;
      }
      replies.push_back(line);
    }
    EXPECT_TRUE(closed) << out;
    EXPECT_EQ(replies.size(), 1u) << out;
    // EXPECT does not stop the function, so an empty list must be handled here.
    return replies.empty() ? "" : replies[0];
  }
  // Nothing the share made is left in the temporary folder or the writer's folder.
  void expect_nothing_left() {
    // The temporary folder may hold other files, so names are matched there. The writer's folder
    // must be quite empty: book.docx, the requested output_path, is never written.
    for (const auto& e : fs::recursive_directory_iterator(tmp_)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find("parvel-beta-readers-"), std::string::npos) << e.path();
      EXPECT_EQ(name.find("parvel-share-"), std::string::npos) << e.path();
    }
    EXPECT_TRUE(fs::is_empty(out_));
  }
  fs::path tmp_, out_;
};

TEST_F(ShareFixture, AWordCopyIsSentAndTheReadingPageAnswered) {
  LocalHttpServer server({{201, "application/json", R"({"ok":true,"url":")" + kPrefix + R"(b/42"})"}});
  // The reader's copy and its private folder are gone before the upload starts.
  std::vector<std::string> left_at_upload;
  // The callback only notes paths while the request is being served. They are judged after
  // share_at() has returned.
  server.on_request([&] {
    for (const auto& e : fs::recursive_directory_iterator(tmp_)) left_at_upload.push_back(e.path().string());
  });
  EXPECT_EQ(share_at(server.base_url(), "docx", "Café & Co"), "{\"ok\":\"" + kPrefix + "b/42\"}");
  for (const auto& p : left_at_upload) {
    EXPECT_EQ(p.find("parvel-beta-readers-"), std::string::npos) << p;
    EXPECT_EQ(p.find("parvel-share-"), std::string::npos) << p;
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/world/handoff");
  EXPECT_EQ(reqs[0].headers["content-type"],
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // Each UTF-8 byte outside the plain set is percent-encoded: é is C3 A9 and gives %C3%A9, a space
  // %20 rather than a plus sign, and the ampersand %26.
  EXPECT_EQ(reqs[0].headers["x-title"], "Caf%C3%A9%20%26%20Co");
  // The body is the DOCX itself, as a Word reader opens it.
  const fs::path received = dir_ / "received.docx";
  // The temporary stream is closed when the statement ends, so the file is complete before pandoc
  // opens it.
  std::ofstream(received, std::ios::binary) << reqs[0].body;
  const std::string text = parvel::test_support::shell_output("pandoc -f docx -t plain '" + received.string() + "'");
  EXPECT_NE(text.find("Marmalade at dawn"), std::string::npos) << text;
  expect_nothing_left();
}

TEST_F(ShareFixture, ABlankTitleIsSentAsUntitled) {
  LocalHttpServer server({{200, "application/json", R"({"ok":true,"url":")" + kPrefix + R"(b/1"})"}});
  // A title of three spaces counts as blank. Status 200 is accepted here just as 201 is in the
  // test above.
  EXPECT_EQ(share_at(server.base_url(), "docx", "   "), "{\"ok\":\"" + kPrefix + "b/1\"}");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers["x-title"], "Untitled");
  expect_nothing_left();
}

TEST_F(ShareFixture, OnlyAWordFileIsShared) {
  // No replies are canned because no request may arrive: the format is refused before anything is
  // sent.
  LocalHttpServer server({});
  for (const std::string format : {"pdf", "pdfa", "epub"}) {
    EXPECT_EQ(share_at(server.base_url(), format, "T"),
              R"({"err":"Only a Word file can be shared with beta readers."})");
  }
  EXPECT_TRUE(server.requests().empty());
  expect_nothing_left();
}

TEST_F(ShareFixture, RefusalsAndAnUnreachableServiceLeaveNothingBehind) {
  struct Case {
    CannedReply reply;
    std::string answer;
  };
  // A 200 whose link lies outside the reading prefix is still a failure, hence "error 200". For
  // 413 the service's own text is passed on, trimmed. The 429 has no body and gets a fixed text.
  const std::vector<Case> cases = {
      {{200, "application/json", R"({"ok":true,"url":"https://elsewhere.example/b/1"})"},
       R"({"err":"Parvel World didn't take the book (error 200). Try again in a moment."})"},
      {{413, "application/json", R"({"error":"  Too big for us.  "})"}, R"({"err":"Too big for us."})"},
      {{429, "", ""}, R"({"err":"Too many books shared from here in the last hour. Try again later."})"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case keeps the count at one, which also shows that a refusal is not
    // retried.
    LocalHttpServer server({c.reply});
    EXPECT_EQ(share_at(server.base_url(), "docx", "T"), c.answer);
    EXPECT_EQ(server.requests().size(), 1u);
    expect_nothing_left();
  }
  EXPECT_EQ(share_at(LocalHttpServer::closed_base_url(), "docx", "T"),
            R"({"err":"Couldn't reach Parvel World. Check the internet connection and try again."})");
  expect_nothing_left();
}

TEST_F(ShareFixture, AnEmptyDraftGivesTheCompilesOwnText) {
  // SetUp has already laid out the project, so removing c1 leaves a draft with no documents.
  sql("DELETE FROM documents WHERE id = 'c1'");
  LocalHttpServer server({});
  // The same text that get_estimated_page_counts gives for an empty draft; the share passes it on
  // unchanged and sends nothing.
  EXPECT_EQ(share_at(server.base_url(), "docx", "T"),
            R"({"err":"No content found in the Draft folder. Notes and Research are excluded from export. Please add documents to Draft before compiling."})");
  EXPECT_TRUE(server.requests().empty());
  expect_nothing_left();
}
