// The web fetches against a loopback server in the test: a server that sends
// its answer a byte at a time is given up at the client's overall time limit,
// with a sentence for the writer (the limit is lowered here so that the test
// takes a second).
#include <gtest/gtest.h>

#include <chrono>

#include "../support/local_http_server.hpp"
#include "web_page/page_fetch.hpp"

namespace parvel::web_page {
namespace {

using test_support::CannedReply;
using test_support::LocalHttpServer;

TEST(PageFetch, EveryRequestHasAnOverallTimeLimit) {
  auto client = build_web_client();
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client->options.timeout_seconds, kOverallSeconds);
  EXPECT_EQ(client->options.stall_seconds, kStallSeconds);
}

TEST(PageFetch, AServerSendingAByteAtATimeIsGivenUpAtTheLimit) {
  // 600 bytes, 20 ms apart: 12 seconds if it were waited for; it is never
  // slow enough for the stall limit.
  const std::string page = "<html><body><p>" + std::string(580, 'x') + "</p></body></html>";
  struct Case {
    const char* what;
    std::string content_type;
    bool picture;
    std::string sentence;
  };
  const Case cases[] = {
      {"page", "text/html", false, page_too_slow(1)},
      {"picture", "image/png", true, picture_too_slow(1)},
  };
  for (const Case& c : cases) {
    LocalHttpServer server({CannedReply{200, c.content_type, page, false, 20}});
    auto client = build_web_client();
    ASSERT_TRUE(client.ok());
    client->options.timeout_seconds = 1;
    const auto started = std::chrono::steady_clock::now();
    const std::string error = c.picture ? fetch_picture(*client, server.base_url() + "/slow").error()
                                        : fetch_web_page(*client, server.base_url() + "/slow").error();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error, c.sentence) << c.what;
    EXPECT_LT(took, std::chrono::seconds(6)) << c.what;
    EXPECT_EQ(server.requests().size(), 1u) << c.what;
  }
}

// The sentence says how long the program waited: a transfer given up by the
// stall rule after a minute never claims to have waited two.
TEST(PageFetch, AGivenUpTransferSaysHowLongItWaited) {
  const std::pair<double, const char*> cases[] = {
      {0.2, "(Parvel waited 1 second)"},   {1.0, "(Parvel waited 1 second)"},
      {62.3, "(Parvel waited 62 seconds)"}, {89.4, "(Parvel waited 89 seconds)"},
      {120.7, "(Parvel waited 2 minutes)"}, {185, "(Parvel waited 3 minutes)"},
  };
  for (const auto& [seconds, words] : cases) {
    EXPECT_NE(page_too_slow(seconds).find(words), std::string::npos) << seconds << ": " << page_too_slow(seconds);
    EXPECT_NE(picture_too_slow(seconds).find(words), std::string::npos) << seconds;
  }
}

TEST(PageFetch, ANearbyServerThatDoesNotAnswerIsOutOfReach) {
  // Connected, but no status line ever comes: not "too slow" but unreachable.
  LocalHttpServer server({CannedReply{200, "text/html", "", true}});
  auto client = build_web_client();
  ASSERT_TRUE(client.ok());
  client->options.timeout_seconds = 1;
  EXPECT_EQ(fetch_web_page(*client, server.base_url() + "/").error(), kCouldNotReach);
}

}  // namespace
}  // namespace parvel::web_page
