#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "manifest/scope.hpp"
#include "platform/shell/core/services.hpp"
#include "platform/shell/core/shell_host.hpp"
#include "platform/shell/core/updater.hpp"

namespace parvel::shell {
namespace {

namespace fs = std::filesystem;

class RecordingHost : public ShellHost {
 public:
  bool has_main_window() override { return true; }
  bool show_main_window(bool focus) override {
    shows.push_back(focus);
    visible = true;
    return true;
  }
  std::optional<bool> main_window_visible() override { return visible; }
  std::optional<Rect> main_window_outer_frame() override { return Rect{-3, 4, 500, 600}; }
  Status open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return ok_status();
  }
  std::vector<bool> shows;
  std::vector<std::string> opened;
  bool visible = false;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_shared<RecordingHost>();
    set_shell_host(host_);
  }
  void TearDown() override {
    set_shell_host(nullptr);
    unsetenv("PARVEL_WINDOW_NO_FOCUS");
  }
  std::shared_ptr<RecordingHost> host_;
};

TEST_F(HostTest, ShowMainWindowFocusUnlessAskedNotTo) {
  show_main_window();
  EXPECT_EQ(host_->shows, std::vector<bool>{true});
  setenv("PARVEL_WINDOW_NO_FOCUS", "", 1);
  show_main_window();  // already visible: nothing happens
  EXPECT_EQ(host_->shows.size(), 1u);
  host_->visible = false;
  show_main_window();
  EXPECT_EQ(host_->shows, (std::vector<bool>{true, false}));
}

TEST_F(HostTest, OpenersAcceptOnlyWhatTheyMayOpen) {
  char tmpl[] = "/tmp/parvel-open-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  std::ofstream(dir / "a b#.txt") << "x";
  EXPECT_TRUE(open_path_in_system((dir / "a b#.txt").string()).ok());
  ASSERT_EQ(host_->opened.size(), 1u);
  EXPECT_EQ(host_->opened[0], "file://" + dir.string() + "/a%20b%23.txt");
  for (const char* bad : {"-rf", "--help", "relative/x", "", "/no/such/file/here"})
    EXPECT_FALSE(open_path_in_system(bad).ok()) << bad;
  fs::remove_all(dir);

  for (const char* good : {"https://example.com/x?y=1", "http://example.com", "mailto:a@b.c", "  HTTPS://Example.com "}) {
    EXPECT_TRUE(open_external_url(good).ok()) << good;
  }
  EXPECT_EQ(host_->opened.back(), "HTTPS://Example.com");
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-https://x", "https:///x", "https://",
                          "ftp://x", "https://a\nb", "tel:123", "mailto:"})
    EXPECT_FALSE(open_external_url(bad).ok()) << bad;
  EXPECT_EQ(open_external_url("file:///etc/passwd").error(),
            "Parvel only opens web links. This one points somewhere else: file:///etc/passwd");
  EXPECT_EQ(open_external_url(std::string(100, 'x')).error().size(),
            std::string("Parvel only opens web links. This one points somewhere else: ").size() + 80);
  EXPECT_EQ(host_->opened.size(), 5u);
}

TEST(ShellOpen, AddressPattern) {
  for (const char* good : {"https://parvel.app/wiki/", "http://a.b", "mailto:me@x.y", "tel:12"})
    EXPECT_TRUE(is_shell_open_allowed(good)) << good;
  for (const char* bad : {"https://", "https:///x", "http://a", "file:///x", "ftp://a.b", "HTTPS://a.b", "tel:1",
                          "https://-x", " https://a.b"})
    EXPECT_FALSE(is_shell_open_allowed(bad)) << bad;
}

TEST_F(HostTest, NewWindowArguments) {
  EXPECT_EQ(new_window_args(Rect{-3, 4, 500, 600}),
            (std::vector<std::string>{"--new-window", "--window-frame", "-3,4,500,600"}));
  EXPECT_EQ(new_window_args(std::nullopt), (std::vector<std::string>{"--new-window"}));
}

TEST(ProjectScope, OnlyTheOpenProjectsFolder) {
  char tmpl[] = "/tmp/parvel-proj-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = fs::canonical(tmpl);
  fs::create_directories(dir / "book/.parvel-assets");
  fs::create_directories(dir / "other");
  std::ofstream(dir / "book/b.parvel") << "x";
  std::ofstream(dir / "book/.parvel-assets/i.png") << "x";
  std::ofstream(dir / "other/o.txt") << "x";
  fs::path project = dir / "book/b.parvel";
  // Named by the page but not open: refused, nothing widened.
  EXPECT_FALSE(allow_project_scope((dir / "other/x.parvel").string(), project).ok());
  EXPECT_FALSE(allow_project_scope(project.string(), std::nullopt).ok());
  EXPECT_FALSE(manifest::asset_scope().allows((dir / "other/o.txt").string()));
  EXPECT_TRUE(allow_project_scope("b.parvel", project).ok());
  EXPECT_TRUE(allow_project_scope((dir / "book/../book/b.parvel").string(), project).ok());
  EXPECT_TRUE(manifest::asset_scope().allows((dir / "book/.parvel-assets/i.png").string()));
  EXPECT_FALSE(manifest::asset_scope().allows((dir / "other/o.txt").string()));
  fs::remove_all(dir);
}

TEST(PathService, Helpers) {
  auto ask = [](const char* key, json::Value args) { return *answer_portable_service(key, args); };
  json::Object join;
  join.push_unique("paths", json::Value(json::Array{json::Value("/a/b"), json::Value("c/../d"), json::Value("e.parvel")}));
  EXPECT_EQ(ask("plugin:path|join", json::Value(join))->as_string(), "/a/b/d/e.parvel");
  json::Object p;
  p.push_unique("path", json::Value("/x/y/book.parvel"));
  EXPECT_EQ(ask("plugin:path|dirname", json::Value(p))->as_string(), "/x/y");
  EXPECT_EQ(ask("plugin:path|basename", json::Value(p))->as_string(), "book.parvel");
  EXPECT_EQ(ask("plugin:path|extname", json::Value(p))->as_string(), "parvel");
  EXPECT_TRUE(ask("plugin:path|is_absolute", json::Value(p))->as_bool());
  p.push_unique("ext", json::Value(".parvel"));
  EXPECT_EQ(ask("plugin:path|basename", json::Value(p))->as_string(), "book");
  json::Object root;
  root.push_unique("path", json::Value("/"));
  EXPECT_FALSE(ask("plugin:path|dirname", json::Value(root)).ok());
  json::Object docs;
  docs.push_unique("directory", json::Value(6));
  setenv("HOME", "/tmp/parvel-home-test", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/parvel-home-test/.config", 1);
  EXPECT_EQ(ask("plugin:path|resolve_directory", json::Value(docs))->as_string(), "/tmp/parvel-home-test/Documents");
  EXPECT_EQ(ask("plugin:app|version", json::Value::object())->as_string(), "1.8.5");
  EXPECT_EQ(ask("plugin:updater|download_and_install", json::Value::object()).error(), kInstallUnavailable);
  EXPECT_FALSE(answer_portable_service("plugin:window|show", json::Value::object()).has_value());
  EXPECT_FALSE(answer_portable_service("get_all_documents", json::Value::object()).has_value());
}

// ---- update check ----

struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];
};

std::string b64(const std::string& s) {
  std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

TestKey make_key() {
  EXPECT_GE(sodium_init(), 0);
  TestKey k;
  crypto_sign_keypair(k.pk, k.sk);
  randombytes_buf(k.id, sizeof k.id);
  return k;
}

std::string pubkey_file_b64(const TestKey& k) {
  std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(k.id), 8) +
                    std::string(reinterpret_cast<const char*>(k.pk), 32);
  return b64("untrusted comment: minisign public key\n" + b64(raw) + "\n");
}

std::string sign_b64(const TestKey& k, const std::string& data, bool prehash, const std::string& trusted = "timestamp:1") {
  unsigned char sig[64];
  if (prehash) {
    unsigned char digest[64];
    crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, digest, 64, k.sk);
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), k.sk);
  }
  std::string raw = std::string(prehash ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(k.id), 8) +
                    std::string(reinterpret_cast<const char*>(sig), 64);
  std::string global_msg = std::string(reinterpret_cast<const char*>(sig), 64) + trusted;
  unsigned char gsig[64];
  crypto_sign_detached(gsig, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), k.sk);
  return b64("untrusted comment: signature\n" + b64(raw) + "\ntrusted comment: " + trusted + "\n" +
             b64(std::string(reinterpret_cast<const char*>(gsig), 64)) + "\n");
}

TEST(Minisign, VerifiesAgainstTheConfiguredKeyOnly) {
  TestKey k = make_key();
  TestKey other = make_key();
  std::string data = "installer bytes";
  for (bool prehash : {false, true}) {
    EXPECT_TRUE(verify_minisign(pubkey_file_b64(k), data, sign_b64(k, data, prehash)).ok()) << prehash;
    EXPECT_FALSE(verify_minisign(pubkey_file_b64(k), data + "!", sign_b64(k, data, prehash)).ok());
  }
  // Same key id, another key: the signature does not verify.
  std::memcpy(other.id, k.id, 8);
  Status st = verify_minisign(pubkey_file_b64(k), data, sign_b64(other, data, false));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "The signature verification failed");
  EXPECT_FALSE(verify_minisign(pubkey_file_b64(k), data, "not base64!").ok());
  // A trusted comment changed after signing fails the global signature.
  std::string good = sign_b64(k, data, false, "timestamp:1");
  std::string decoded;
  {
    std::string out(good.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), good.data(), good.size(), nullptr,
                      &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    decoded = out.substr(0, len);
  }
  size_t at = decoded.find("timestamp:1");
  decoded.replace(at, 11, "timestamp:2");
  EXPECT_FALSE(verify_minisign(pubkey_file_b64(k), data, b64(decoded)).ok());
}

TEST(UpdateCheck, EndpointsInOrderAndVersionComparison) {
  std::string newer = std::string(R"({"version":"1.9.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{")") +
                      std::string(release_platform_key()) + R"(":{"url":"https://x/p.deb","signature":"s"}}})";
  std::string same = R"({"version":"1.8.5","platforms":{}})";
  std::vector<std::string> asked;
  auto fetch_with = [&](std::vector<Result<HttpAnswer>> answers) {
    return [&asked, answers](const std::string& url) mutable -> Result<HttpAnswer> {
      asked.push_back(url);
      Result<HttpAnswer> a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
  };
  std::vector<std::string> eps = {"https://a/update", "https://b/update"};
  auto r = check_for_update(eps, "1.8.5", fetch_with({Err("unreachable"), HttpAnswer{200, newer}}));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->version, "1.9.0");
  EXPECT_EQ(asked, eps);
  r = check_for_update(eps, "1.8.5", fetch_with({HttpAnswer{200, same}}));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  r = check_for_update(eps, "1.8.5", fetch_with({HttpAnswer{204, ""}}));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  r = check_for_update(eps, "1.8.5", fetch_with({HttpAnswer{500, ""}, HttpAnswer{200, "garbage"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not fetch a valid release JSON from the remote");
  r = check_for_update(eps, "1.8.5", fetch_with({HttpAnswer{200, R"({"version":"2.0.0","platforms":{}})"}}));
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(https_get("http://insecure.example/update").ok());
}

}  // namespace
}  // namespace parvel::shell
