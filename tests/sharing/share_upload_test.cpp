// The upload of a reader's copy to the sharing service, against a local
// server that records what it receives and answers a table of replies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../support/local_http_server.hpp"
#include "sharing/share_upload.hpp"

using parvel::sharing::kMaxReaderCopyBytes;
using parvel::sharing::ShareService;
using parvel::test_support::CannedReply;
using parvel::test_support::LocalHttpServer;

namespace {

const std::string kPrefix = "https://read.example/world/";
const std::string kTooBig =
    "The book is too big to share (15 MB at most). Leave out pictures, or share part of it.";
const std::string kUnreachable = "Couldn't reach Parvel World. Check the internet connection and try again.";

ShareService service_at(const std::string& base) { return ShareService{base, kPrefix, 5000}; }

}  // namespace

TEST(ShareTitle, KeepsTheUnreservedBytesAndEncodesTheRest) {
  using parvel::sharing::percent_encode_title;
  EXPECT_EQ(percent_encode_title("Café & Co"), "Caf%C3%A9%20%26%20Co");
  EXPECT_EQ(percent_encode_title("AZaz09!'()*-._~"), "AZaz09!'()*-._~");
  EXPECT_EQ(percent_encode_title("a/b?c=d%\r\n\"+"), "a%2Fb%3Fc%3Dd%25%0D%0A%22%2B");
  EXPECT_EQ(percent_encode_title(""), "");
}

TEST(ShareErrorMessage, ServiceTextFirstThenTheStatus) {
  struct Case {
    long status;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {413, R"({"error":"  Too big for us.  "})", "Too big for us."},
      {400, "{\"error\":\"\\u00a0Nope\\u3000\"}", "Nope"},  // Unicode white space goes too
      {413, "<html><body>Request Entity Too Large</body></html>", kTooBig},
      {413, "", kTooBig},
      {429, "", "Too many books shared from here in the last hour. Try again later."},
      {429, R"({"error":42})", "Too many books shared from here in the last hour. Try again later."},
      {500, R"({"error":"   "})", "Parvel World didn't take the book (error 500). Try again in a moment."},
      {200, R"({"ok":true})", "Parvel World didn't take the book (error 200). Try again in a moment."},
      {503, R"(["error"])", "Parvel World didn't take the book (error 503). Try again in a moment."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parvel::sharing::share_error_message(c.status, c.body), c.message) << c.status << " " << c.body;
}

TEST(ShareUpload, SendsOnePostWithTheWordTypeAndTheEncodedTitle) {
  LocalHttpServer server({{201, "application/json", R"({"ok":true,"url":")" + kPrefix + R"(b/42"})"}});
  const std::string bytes("PK\x03\x04\0\x01\xff body", 13);
  auto r = parvel::sharing::upload_reader_copy(service_at(server.base_url()), bytes, "Café & Co");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, kPrefix + "b/42");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/world/handoff");
  EXPECT_EQ(reqs[0].headers["content-type"],
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(reqs[0].headers["x-title"], "Caf%C3%A9%20%26%20Co");
  EXPECT_EQ(reqs[0].body, bytes);
}

TEST(ShareUpload, RepliesThatAreNotAReadingPage) {
  struct Case {
    CannedReply reply;
    std::string message;
  };
  const std::string not_taken_200 = "Parvel World didn't take the book (error 200). Try again in a moment.";
  const std::vector<Case> cases = {
      {{200, "application/json", R"({"ok":true,"url":"https://elsewhere.example/b/1"})"}, not_taken_200},
      {{200, "application/json", R"({"ok":"true","url":")" + kPrefix + R"(x"})"}, not_taken_200},
      {{200, "application/json", R"({"ok":true,"url":"https://read.example/world"})"}, not_taken_200},
      {{200, "text/plain", "fine"}, not_taken_200},
      {{302, "application/json", R"({"ok":true,"url":")" + kPrefix + R"(x"})"},
       "Parvel World didn't take the book (error 302). Try again in a moment."},
      {{413, "application/json", R"({"error":"  Too big for us.  "})"}, "Too big for us."},
      {{413, "text/html", "<html><body>Too large</body></html>"}, kTooBig},
      {{429, "", ""}, "Too many books shared from here in the last hour. Try again later."},
      {{500, "application/json", R"({"error":"   "})"},
       "Parvel World didn't take the book (error 500). Try again in a moment."},
      // The reply is decoded by its charset: "Trop gros ç" in Latin-1.
      {{400, "application/json; charset=ISO-8859-1", "{\"error\":\"Trop gros \xE7\"}"}, "Trop gros \xC3\xA7"},
  };
  for (const auto& c : cases) {
    LocalHttpServer server({c.reply});
    auto r = parvel::sharing::upload_reader_copy(service_at(server.base_url()), "docx", "T");
    ASSERT_FALSE(r.ok()) << c.reply.body;
    EXPECT_EQ(r.error(), c.message) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(ShareUpload, TheSizeLimitIsCheckedBeforeAnyConnection) {
  LocalHttpServer server({{201, "application/json", R"({"ok":true,"url":")" + kPrefix + R"(b/1"})"}});
  const std::string at_limit(kMaxReaderCopyBytes, 'x');
  auto sent = parvel::sharing::upload_reader_copy(service_at(server.base_url()), at_limit, "T");
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body.size(), kMaxReaderCopyBytes);

  const std::string over(kMaxReaderCopyBytes + 1, 'x');
  auto refused = parvel::sharing::upload_reader_copy(service_at(server.base_url()), over, "T");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kTooBig);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ShareUpload, AClosedPortAndAStalledServiceAreUnreachable) {
  auto closed = parvel::sharing::upload_reader_copy(service_at(LocalHttpServer::closed_base_url()), "docx", "T");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), kUnreachable);

  LocalHttpServer stalled({{200, "", "", true}});
  ShareService quick = service_at(stalled.base_url());
  quick.timeout_ms = 300;
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = parvel::sharing::upload_reader_copy(quick, "docx", "T");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), kUnreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ShareUpload, OtherClientFailuresNameTheClientsError) {
  // A scheme the client refuses fails before any connection.
  auto r = parvel::sharing::upload_reader_copy(ShareService{"ftp://127.0.0.1:1", kPrefix, 5000}, "docx", "T");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Couldn't send the book to Parvel World: ", 0), 0u) << r.error();
}

TEST(ShareService, EnvironmentReplacesTheBuildAddresses) {
  setenv("PARVEL_WORLD_URL", "http://127.0.0.1:9", 1);
  setenv("PARVEL_WORLD_READING_PREFIX", "http://127.0.0.1:9/world/", 1);
  auto s = parvel::sharing::share_service();
  EXPECT_EQ(s.base_url, "http://127.0.0.1:9");
  EXPECT_EQ(s.reading_prefix, "http://127.0.0.1:9/world/");
  EXPECT_EQ(s.timeout_ms, 90'000);
  unsetenv("PARVEL_WORLD_URL");
  unsetenv("PARVEL_WORLD_READING_PREFIX");
  auto d = parvel::sharing::share_service();
  EXPECT_EQ(d.base_url.rfind("https://", 0), 0u);
  EXPECT_EQ(d.reading_prefix.substr(d.reading_prefix.size() - 7), "/world/");
}
