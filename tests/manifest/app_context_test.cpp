#include "manifest/app_context.hpp"

#include <gtest/gtest.h>

#include "manifest/csp.hpp"
#include "manifest/scope.hpp"

namespace parvel::manifest {
namespace {

TEST(AppContext, IdentityWindowAndSettings) {
  auto r = generated_app_context(embedded_asset_table());
  ASSERT_TRUE(r.ok()) << r.error();
  const AppContext& c = *r;
  EXPECT_EQ(c.product_name, "Parvel");
  EXPECT_EQ(c.version, "1.8.5");
  EXPECT_EQ(c.semver.major, 1u);
  EXPECT_EQ(c.semver.minor, 8u);
  EXPECT_EQ(c.semver.patch, 5u);
  EXPECT_EQ(c.identifier, "com.parvel.app");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Parvel");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable && w.closable && w.decorations && w.focus);
  EXPECT_EQ(c.csp, content_security_policy());
  EXPECT_EQ(c.csp_unmodified, (std::vector<std::string>{"style-src"}));
  EXPECT_EQ(c.asset_scope.size(), 8u);
  EXPECT_EQ(c.capabilities, (std::vector<std::string>{"main-capability"}));
  EXPECT_EQ(c.default_window_icon.size(), 4096u);
  for (size_t i = 3; i < c.default_window_icon.size(); i += 4) ASSERT_EQ(c.default_window_icon[i], 0xff);
  EXPECT_EQ(c.assets, &embedded_asset_table());
  EXPECT_EQ(c.authority->size(), 335u);
}

TEST(AppContext, UpdaterConfiguration) {
  auto c = generated_app_context(embedded_asset_table());
  ASSERT_TRUE(c.ok());
  const json::Value* u = c->plugins.find("updater");
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(u->is_object());
  ASSERT_EQ(u->as_object().size(), 2u);
  EXPECT_EQ(u->as_object().members()[0].first, "endpoints");
  EXPECT_EQ(u->as_object().members()[1].first, "pubkey");
  const json::Array& eps = u->find("endpoints")->as_array();
  ASSERT_EQ(eps.size(), 2u);
  for (const json::Value& e : eps) {
    EXPECT_EQ(e.as_string().rfind("https://", 0), 0u);
    EXPECT_EQ(e.as_string().substr(e.as_string().size() - 7), "/update");
    EXPECT_EQ(e.as_string().find('?'), std::string::npos);
  }
  const std::string& key = u->find("pubkey")->as_string();
  EXPECT_EQ(key.size(), 152u);
  EXPECT_EQ(key, updater_public_key());
}

TEST(SemVer, ParsesAndOrders) {
  auto v = parse_semver("1.8.5");
  ASSERT_TRUE(v.ok());
  struct Case {
    const char* a;
    const char* b;
    int cmp;
  };
  const Case cases[] = {
      {"1.8.5", "1.8.5", 0},       {"1.8.6", "1.8.5", 1},          {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},     {"1.8.5-beta.1", "1.8.5", -1},  {"1.8.5-beta.2", "1.8.5-beta.10", -1},
      {"1.8.5-alpha", "1.8.5-beta", -1}, {"1.8.5-1", "1.8.5-a", -1}, {"v1.8.5", "1.8.5+build.7", 0},
      {"1.8.5-rc", "1.8.5-rc.1", -1},
  };
  for (const Case& c : cases) {
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(compare_semver(*a, *b), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_semver(*b, *a), -c.cmp) << c.b << " vs " << c.a;
  }
  for (const char* bad : {"", "1", "1.8", "1.8.x", "01.8.5", "1.8.5-", "1..5", "1.8.5.1", "a.b.c"})
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}

}  // namespace
}  // namespace parvel::manifest
