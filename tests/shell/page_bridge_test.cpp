#include "platform/shell/core/page_bridge.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace parvel::shell {
namespace {

struct Call {
  std::string name, label;
  json::Value args;
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : bridge_(hub_,
                [this](std::string name, json::Value args, std::string label, ReplyFn reply) {
                  calls_.push_back({name, label, args});
                  reply(PageReply{true, "\"done\""});
                },
                nullptr) {
    hub_.add_window("main", [this](std::string m) { main_got_.push_back(std::move(m)); });
    hub_.add_window("popout-7", [this](std::string m) { popout_got_.push_back(std::move(m)); });
  }

  PageReply invoke(const std::string& label, const std::string& cmd, json::Value args = json::Value::object(),
                   bool local = true) {
    PageReply out{false, "no reply"};
    bridge_.invoke(label, local, cmd, std::move(args), [&](PageReply r) { out = std::move(r); });
    return out;
  }

  static json::Value obj(std::initializer_list<json::Member> m) { return json::Value(json::Object(m)); }

  EventHub hub_;
  PageBridge bridge_;
  std::vector<Call> calls_;
  std::vector<std::string> main_got_, popout_got_;
};

TEST_F(BridgeTest, EveryInvokePassesThePermissionCheckFirst) {
  PageReply r = invoke("main", "get_all_documents");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "\"done\"");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].label, "main");

  struct Case {
    const char* label;
    const char* cmd;
    bool local;
  };
  const Case refused[] = {{"preview", "get_all_documents", true},   {"main", "get_all_documents", false},
                          {"main", "Get_All_Documents", true},       {"main", "plugin:fs|read_file", true},
                          {"main", "plugin:window|hide", true},      {"popout-7", "plugin:dialog|confirm", true},
                          {"preview", "plugin:event|listen", true}};
  for (const Case& c : refused) {
    PageReply rr = invoke(c.label, c.cmd, json::Value::object(), c.local);
    EXPECT_FALSE(rr.ok) << c.label << " " << c.cmd;
    EXPECT_EQ(rr.text, std::string("Command ") + c.cmd + " not allowed by ACL");
  }
  EXPECT_EQ(calls_.size(), 1u) << "no refused call reaches a command";
  EXPECT_FALSE(invoke("main", "get_all_documents", json::Value(json::Array{})).ok);
  EXPECT_TRUE(invoke("popout-7", "get_all_documents", json::Value(nullptr)).ok);
  EXPECT_EQ(calls_.back().args, json::Value::object());
}

TEST_F(BridgeTest, EventsReachListeningWindowsInSendOrder) {
  ASSERT_TRUE(invoke("popout-7", "plugin:event|listen", obj({{"event", "doc"}, {"id", 1}})).ok);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(invoke("main", "plugin:event|emit", obj({{"event", "doc"}, {"payload", i}})).ok);
  hub_.broadcast("other", json::Value(1));
  ASSERT_EQ(popout_got_.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(popout_got_[i], "{\"event\":\"doc\",\"payload\":" + std::to_string(i) + "}");
  EXPECT_TRUE(main_got_.empty()) << "a window that does not listen gets nothing";

  // Two listeners of one window: the window keeps listening until both stop.
  ASSERT_TRUE(invoke("popout-7", "plugin:event|listen", obj({{"event", "doc"}, {"id", 2}})).ok);
  ASSERT_TRUE(invoke("popout-7", "plugin:event|unlisten", obj({{"event", "doc"}, {"eventId", 1}})).ok);
  EXPECT_TRUE(hub_.listens("popout-7", "doc"));
  ASSERT_TRUE(invoke("popout-7", "plugin:event|unlisten", obj({{"event", "doc"}, {"eventId", 2}})).ok);
  EXPECT_FALSE(hub_.listens("popout-7", "doc"));
  hub_.broadcast("doc", json::Value(9));
  EXPECT_EQ(popout_got_.size(), 5u);

  EXPECT_FALSE(invoke("main", "plugin:event|listen", obj({{"event", "doc"}})).ok);
  EXPECT_FALSE(invoke("main", "plugin:event|emit", json::Value::object()).ok);

  ASSERT_TRUE(invoke("main", "plugin:event|listen", obj({{"event", "window:close-requested"}, {"id", 3}})).ok);
  hub_.emit_to("popout-7", "window:close-requested", json::Value(nullptr));
  EXPECT_TRUE(popout_got_.size() == 5u);
  hub_.emit_to("main", "window:close-requested", json::Value(nullptr));
  ASSERT_EQ(main_got_.size(), 1u);
  hub_.remove_window("main");
  EXPECT_FALSE(hub_.listens("main", "window:close-requested"));
}

TEST_F(BridgeTest, PortableServicesAnswerThroughTheBridge) {
  PageReply v = invoke("popout-7", "plugin:app|version");
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.text, "\"1.8.5\"");
  PageReply w = invoke("main", "plugin:window|show");  // allowed, but no toolkit here
  EXPECT_FALSE(w.ok);
  EXPECT_NE(w.text.find("not available"), std::string::npos);
}

TEST(PageBridgeText, RepliesAndShim) {
  EXPECT_EQ(encode_reply(PageReply{true, "{\"a\":1}"}), "{\"ok\":true,\"value\":{\"a\":1}}");
  EXPECT_EQ(encode_reply(PageReply{true, ""}), "{\"ok\":true,\"value\":null}");
  EXPECT_EQ(encode_reply(PageReply{false, "bad \"x\""}), "{\"ok\":false,\"error\":\"bad \\\"x\\\"\"}");
  std::string js = page_shim_script(ShimTransport::WebKit, "popout-\"</script>", "tok");
  EXPECT_NE(js.find("const label = \"popout-\\\"</script>\";"), std::string::npos);
  EXPECT_NE(js.find("const token = \"tok\";"), std::string::npos);
  EXPECT_EQ(page_shim_script(ShimTransport::Http, "x", "tok").find("\"tok\""), std::string::npos);
  EXPECT_EQ(random_token().size(), 32u);
  EXPECT_NE(random_token(), random_token());
}

}  // namespace
}  // namespace parvel::shell
