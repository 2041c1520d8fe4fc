#include "manifest/authority.hpp"

#include <gtest/gtest.h>

#include <set>

#include "manifest/csp.hpp"

namespace parvel::manifest {
namespace {

TEST(Authority, TableHoldsProgramAndServiceCommandsInByteOrder) {
  const CommandAuthority& a = CommandAuthority::instance();
  EXPECT_EQ(program_commands().size(), 265u);
  EXPECT_EQ(service_command_keys().size(), 70u);
  EXPECT_EQ(a.size(), 335u);
  std::vector<std::string_view> keys = a.keys();
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::set<std::string_view> unique(program_commands().begin(), program_commands().end());
  EXPECT_EQ(unique.size(), 265u);
  for (std::string_view k : keys) {
    const auto* g = a.grants(k);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->size(), k == "plugin:dialog|message" ? 2u : 1u) << k;
    EXPECT_EQ(g->front().window_patterns, (std::vector<std::string>{"main", "popout-*"}));
  }
}

TEST(Authority, WindowsAndKeysDecideEveryCall) {
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "update_document_content", true},
      {"popout-42", "update_document_content", true},
      {"popout-", "get_global_config", true},
      {"popout-9f1c-aa", "plugin:event|emit", true},
      {"preview", "get_all_documents", false},
      {"preview", "plugin:event|listen", false},
      {"Main", "get_all_documents", false},
      {"main2", "get_all_documents", false},
      {"xpopout-1", "get_all_documents", false},
      {"", "get_all_documents", false},
      {"main", "Get_All_Documents", false},
      {"main", "get_all_documents ", false},
      {"main", "no_such_command", false},
      {"main", "plugin:process|restart", true},
      {"main", "plugin:process|exit", false},
      {"main", "plugin:updater|check", true},
      {"main", "plugin:updater|download_and_install", true},
      {"main", "plugin:updater|download", false},
      {"main", "plugin:updater|install", false},
      {"main", "plugin:fs|read_file", false},
      {"main", "plugin:fs|read_text_file", false},
      {"main", "plugin:window-state|restore_state", false},
      {"main", "plugin:dialog|confirm", false},
      {"main", "plugin:dialog|ask", false},
      {"main", "plugin:dialog|message", true},
      {"main", "plugin:window|hide", false},
      {"main", "plugin:window|minimize", false},
      {"main", "plugin:window|maximize", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:window|set_focus", true},
      {"main", "plugin:webview|create_webview_window", true},
      {"popout-d1", "plugin:webview|collect_heap", true},
      {"main", "plugin:shell|open", true},
      {"main", "plugin:shell|execute", false},
      {"main", "plugin:menu|new", false},
      {"main", "plugin:app|version", true},
  };
  for (const Case& c : cases) {
    Status s = check_command_allowed(c.window, kAppOrigin, c.command);
    EXPECT_EQ(s.ok(), c.allowed) << c.window << " " << c.command;
    if (!s.ok()) {
      EXPECT_EQ(s.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
  EXPECT_EQ(check_command_allowed("preview", kAppOrigin, "get_all_documents").error(),
            "Command get_all_documents not allowed by ACL");
}

TEST(Authority, PagesFromAnyOtherOriginAreRefusedEverything) {
  const CommandAuthority& a = CommandAuthority::instance();
  for (const char* origin : {"https://evil.example", "http://localhost", "parvel://evil", "asset://localhost",
                             "null", "", "parvel://localhost.evil", "https://parvel.localhost"}) {
    for (std::string_view k : a.keys()) {
      Status s = check_command_allowed("main", origin, k);
      ASSERT_FALSE(s.ok()) << origin << " " << k;
    }
  }
  EXPECT_TRUE(check_command_allowed("main", "parvel://localhost", "get_all_documents").ok());
  EXPECT_TRUE(check_command_allowed("main", "parvel://localhost/", "get_all_documents").ok());
  EXPECT_FALSE(check_command_allowed_local("main", false, "get_all_documents").ok());
  EXPECT_TRUE(check_command_allowed_local("popout-3", true, "get_all_documents").ok());
}

TEST(Authority, LabelGlobs) {
  EXPECT_TRUE(window_label_matches("popout-*", "popout-"));
  EXPECT_TRUE(window_label_matches("popout-*", "popout-*x"));
  EXPECT_FALSE(window_label_matches("popout-*", "popout"));
  EXPECT_TRUE(window_label_matches("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(window_label_matches("a*b*c", "aXXbYY"));
  EXPECT_EQ(command_key("dialog", "open"), "plugin:dialog|open");
  EXPECT_EQ(command_key("", "open_project"), "open_project");
}

}  // namespace
}  // namespace parvel::manifest
