#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "manifest/asset_server.hpp"
#include "manifest/csp.hpp"
#include "test_support.hpp"

namespace parvel::manifest {
namespace {

namespace fs = std::filesystem;
using testing::csp_sha256;
using testing::read_file;

std::vector<std::string> sources_of(const std::string& csp, const std::string& directive) {
  size_t at = csp.find(directive + " ");
  if (at == std::string::npos) return {};
  size_t end = csp.find(';', at);
  std::string part = csp.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::vector<std::string> out;
  std::istringstream in(part);
  std::string w;
  in >> w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string directive_text(const std::string& csp, const std::string& directive) {
  size_t at = csp.find(directive + " ");
  if (at == std::string::npos) return {};
  size_t end = csp.find(';', at);
  return csp.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// ---- the table compiled into the program ----

TEST(EmbeddedAssets, EveryKeyResolvesToItsOwnEntryAndCaseMatters) {
  const AssetTable& t = embedded_asset_table();
  ASSERT_FALSE(t.entries.empty());
  std::set<std::string_view> seen;
  for (const AssetEntry& e : t.entries) {
    EXPECT_TRUE(seen.insert(e.key).second) << "duplicate key " << e.key;
    EXPECT_EQ(t.find(e.key), &e) << e.key;
    std::string upper(e.key);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    if (upper != e.key) {
      EXPECT_EQ(t.find(upper), nullptr) << upper;
    }
    EXPECT_EQ(t.find(std::string(e.key) + "x"), nullptr);
  }
  EXPECT_EQ(t.find("/nothing/here"), nullptr);
  EXPECT_EQ(t.find(""), nullptr);
}

TEST(EmbeddedAssets, EveryEntryUnpacksToTheFileItWasMadeFrom) {
  const AssetTable& t = embedded_asset_table();
  fs::path root(std::string(t.source_dir));
  ASSERT_TRUE(fs::exists(root / "index.html")) << root;
  size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    if (!f.is_regular_file()) continue;
    ++files;
    std::string key = "/" + fs::relative(f.path(), root).generic_string();
    const AssetEntry* e = t.find(key);
    ASSERT_NE(e, nullptr) << key;
    auto body = t.unpack(*e);
    ASSERT_TRUE(body.ok()) << key;
    EXPECT_EQ(*body, read_file(f.path())) << key;
  }
  // Besides the interface build: the regular face of each built-in book
  // font, when the fonts are installed, served as a font.
  const fs::path fonts = fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts";
  size_t faces = 0;
  if (fs::exists(fonts)) {
    for (const auto& f : fs::directory_iterator(fonts)) {
      const std::string name = f.path().filename().string();
      if (!name.ends_with("-regular.ttf") || fs::exists(root / "fonts" / name)) continue;
      ++files;
      ++faces;
      const std::string key = "/fonts/" + name;
      const AssetEntry* e = t.find(key);
      ASSERT_NE(e, nullptr) << key;
      auto served = serve_asset(t, key);
      ASSERT_TRUE(served.ok()) << key;
      EXPECT_EQ(served->key, key);
      // TrueType outlines, or CFF ones in an OpenType file (OpenDyslexic)
      const bool cff = served->body.starts_with("OTTO");
      EXPECT_EQ(served->mime, cff ? "font/otf" : "font/ttf") << key;
      EXPECT_FALSE(served->csp.has_value()) << key;
      EXPECT_EQ(served->body, read_file(f.path())) << key;
    }
    EXPECT_EQ(faces, 29u);
    // The start screen's heading face in bold and italic, served with the page.
    for (const char* name : {"cormorantgaramond-bold.ttf", "cormorantgaramond-italic.ttf"}) {
      const std::string key = std::string("/fonts/") + name;
      auto served = serve_asset(t, key);
      ASSERT_TRUE(served.ok()) << key;
      EXPECT_EQ(served->mime, "font/ttf") << key;
      EXPECT_EQ(served->body, read_file(fonts / name)) << key;
      ++files;
    }
  }
  EXPECT_EQ(files, t.entries.size());
}

TEST(EmbeddedAssets, BootPageAnswersPathsWithoutAnAsset) {
  const AssetTable& t = embedded_asset_table();
  for (const char* path : {"", "/", "/index.html", "/index.html/", "/about", "/about/",
                           "/dictionaries/en-us/README.txt"}) {
    auto r = serve_asset(t, path);
    ASSERT_TRUE(r.ok()) << path;
    EXPECT_EQ(r->key, "/index.html") << path;
    EXPECT_EQ(r->mime, "text/html") << path;
    ASSERT_TRUE(r->csp.has_value()) << path;
    EXPECT_NE(r->csp->find("script-src"), std::string::npos);
  }
}

TEST(EmbeddedAssets, PagePolicyListsEveryScriptHashRecomputedFromTheBuild) {
  const AssetTable& t = embedded_asset_table();
  fs::path root(std::string(t.source_dir));
  std::vector<std::string> expected_scripts;
  std::vector<std::string> keys;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    std::string ext = f.path().extension().string();
    if (f.is_regular_file() && (ext == ".js" || ext == ".mjs"))
      keys.push_back("/" + fs::relative(f.path(), root).generic_string());
  }
  std::sort(keys.begin(), keys.end());
  for (const std::string& k : keys) expected_scripts.push_back(csp_sha256(read_file(root / k.substr(1))));

  // Inline scripts of the boot page, the exact text between the tags.
  std::string page = read_file(root / "index.html");
  std::regex re("<script\\b([^>]*)>([\\s\\S]*?)</script\\s*>", std::regex::icase);
  std::vector<std::string> inline_hashes;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it) {
    if (std::regex_search((*it)[1].str(), std::regex("\\bsrc\\s*=", std::regex::icase))) continue;
    inline_hashes.push_back(csp_sha256((*it)[2].str()));
  }
  ASSERT_FALSE(inline_hashes.empty()) << "the boot page starts from an inline script";

  auto r = serve_asset(t, "/index.html");
  ASSERT_TRUE(r.ok());
  std::vector<std::string> script_src = sources_of(*r->csp, "script-src");
  std::vector<std::string> want = {"'self'", "'wasm-unsafe-eval'"};
  want.insert(want.end(), expected_scripts.begin(), expected_scripts.end());
  want.insert(want.end(), inline_hashes.begin(), inline_hashes.end());
  EXPECT_EQ(script_src, want);
  EXPECT_EQ(directive_text(*r->csp, "style-src"), "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(directive_text(content_security_policy(), "style-src"),
            directive_text(*r->csp, "style-src"));
}

TEST(EmbeddedAssets, ScriptsAreServedAsModulesWithoutPolicy) {
  const AssetTable& t = embedded_asset_table();
  for (const AssetEntry& e : t.entries) {
    std::string_view k = e.key;
    if (k.size() < 3 || k.substr(k.size() - 3) != ".js") continue;
    auto r = serve_asset(t, k);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->key, k);
    EXPECT_EQ(r->mime, "text/javascript") << k;
    EXPECT_FALSE(r->csp.has_value()) << k;
  }
}

// ---- a fixture table with known content ----

TEST(FixtureAssets, RequestPathsFindTheirEntries) {
  const AssetTable& t = fixture_asset_table();
  struct Case {
    const char* path;
    const char* key;
    const char* mime;
    bool csp;
  };
  const Case cases[] = {
      {"/_app/immutable/assets/0.DD78hEn3.css", "/_app/immutable/assets/0.DD78hEn3.css", "text/css", false},
      {"/fonts/ebgaramond%2Dregular.ttf", "/fonts/ebgaramond-regular.ttf", "font/ttf", false},
      {"/fonts/ebgaramond-regular.ttf", "/fonts/ebgaramond-regular.ttf", "font/ttf", false},
      {"/notes%20with%20space.txt", "/notes with space.txt", "text/plain", false},
      {"/words.json", "/words.json", "application/json", false},
      {"/words.json?cache=0", "/words.json", "application/json", false},
      {"/guide", "/guide.html", "text/html", true},
      {"/docs", "/docs/index.html", "text/html", true},
      {"/docs/", "/docs/index.html", "text/html", true},
      {"//docs//./index.html", "/docs/index.html", "text/html", true},
      {"/Guide", "/index.html", "text/html", true},
      {"/missing.css", "/index.html", "text/html", true},
      {"/logo-light.png", "/logo-light.png", "image/png", false},
      {"/_app/env.js", "/_app/env.js", "text/javascript", false},
      {"/%2", "/index.html", "text/html", true},
  };
  for (const Case& c : cases) {
    auto r = serve_asset(t, c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
    EXPECT_EQ(r->mime, c.mime) << c.path;
    EXPECT_EQ(r->csp.has_value(), c.csp) << c.path;
  }
}

TEST(FixtureAssets, OddPathsFallBackToTheBootPage) {
  const AssetTable& t = fixture_asset_table();
  const std::string odd[] = {"%", "%%", "%zz", "/..", "/../../etc/passwd", "/./.", "////", "/%00",
                             "/index.html%00.css", "?", "#x", "/" + std::string(5000, 'a'), "/docs/../guide"};
  for (const std::string& p : odd) {
    auto r = serve_asset(t, p);
    ASSERT_TRUE(r.ok()) << p;
    EXPECT_EQ(r->key, "/index.html") << p;
  }
}

TEST(FixtureAssets, IdenticalFilesShareOneStream) {
  const AssetTable& t = fixture_asset_table();
  const AssetEntry* a = t.find("/logo-light.png");
  const AssetEntry* b = t.find("/app-icon.png");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->offset, b->offset);
  EXPECT_EQ(serve_asset(t, "/logo-light.png")->body, serve_asset(t, "/app-icon.png")->body);
}

TEST(FixtureAssets, PageHashesBelongToTheirOwnPage) {
  const AssetTable& t = fixture_asset_table();
  std::string root = PARVEL_FIXTURE_UI;
  std::string inline1 = "\n  window.__boot = { base: \"\" };\n  import(\"/_app/immutable/entry/start.js\");\n";
  ASSERT_EQ(t.page_hashes("/index.html").size(), 2u);
  EXPECT_EQ(t.page_hashes("/index.html")[0].value, csp_sha256(inline1));
  EXPECT_EQ(t.page_hashes("/index.html")[1].value, csp_sha256("console.log(\"second inline\");"));
  ASSERT_EQ(t.page_hashes("/docs/index.html").size(), 1u);
  EXPECT_EQ(t.page_hashes("/docs/index.html")[0].value, csp_sha256("1"));
  EXPECT_TRUE(t.page_hashes("/guide.html").empty());
  EXPECT_TRUE(t.page_hashes("/nothing").empty());

  auto docs = serve_asset(t, "/docs");
  std::vector<std::string> src = sources_of(*docs->csp, "script-src");
  EXPECT_NE(std::find(src.begin(), src.end(), csp_sha256("1")), src.end());
  EXPECT_EQ(std::find(src.begin(), src.end(), csp_sha256(inline1)), src.end());
  // Global hashes: one per script file, in key order.
  ASSERT_EQ(t.global_hashes.size(), 2u);
  EXPECT_EQ(t.global_hashes[0].value, csp_sha256(read_file(root + "/_app/env.js")));
  EXPECT_EQ(t.global_hashes[1].value,
            csp_sha256(read_file(root + "/_app/immutable/entry/start.js")));
}

TEST(FixtureAssets, NoncePlaceholdersGetFreshNumbersListedInThePolicy) {
  const AssetTable& t = fixture_asset_table();
  auto a = serve_asset(t, "/");
  auto b = serve_asset(t, "/");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->body.find(kScriptNoncePlaceholder), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(a->body, m, std::regex("nonce=\"([0-9]+)\"")));
  std::string nonce = m[1];
  EXPECT_NE(a->csp->find("'nonce-" + nonce + "'"), std::string::npos);
  EXPECT_NE(a->body, b->body) << "every answer gets its own nonce";
}

// ---- policy composition ----

TEST(Csp, ComposesScriptSourcesAndLeavesStyleAlone) {
  const CspHash global[] = {{HashKind::Script, "'sha256-A='"}, {HashKind::Style, "'sha256-S='"}};
  const CspHash page[] = {{HashKind::Script, "'sha256-B='"}};
  const uint64_t nonces[] = {7};
  std::string h = compose_csp_header("default-src 'self';  script-src   'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'",
                                     global, page, nonces);
  EXPECT_EQ(h,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'nonce-7' 'sha256-A=' "
            "'sha256-B='; style-src 'self' 'unsafe-inline'");
  // Nothing to add: the policy stays as it is.
  EXPECT_EQ(compose_csp_header(content_security_policy(), {}, {}, {}), content_security_policy());
}

TEST(Csp, PolicyNamesTheConfiguredSourcesInOrder) {
  const std::string& p = content_security_policy();
  EXPECT_EQ(p.substr(0, 19), "default-src 'self';");
  EXPECT_EQ(sources_of(p, "frame-src"),
            (std::vector<std::string>{"asset:", "http://asset.localhost", "https://asset.localhost"}));
  EXPECT_EQ(sources_of(p, "img-src").back(), "blob:");
  EXPECT_EQ(sources_of(p, "script-src"), (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'"}));
  EXPECT_EQ(sources_of(p, "connect-src").size(), 6u);
}

// Local files shown through the asset protocol include saved web pages: a
// document gets a policy under which it loads nothing but the data it holds;
// pictures, PDFs and text get none (their viewers load nothing of their own).
TEST(LocalFiles, DocumentsLoadNothingFromOutsideThemselves) {
  const std::pair<std::string, bool> cases[] = {
      {"text/html", true},        {"text/html; charset=utf-8", true}, {"TEXT/HTML", true},
      {"application/xhtml+xml", true}, {"image/svg+xml", true},       {"application/xml", true},
      {"image/png", false},       {"application/pdf", false},        {"text/plain", false},
      {"font/ttf", false},
  };
  for (const auto& [mime, policed] : cases) EXPECT_EQ(local_file_policy(mime).has_value(), policed) << mime;
  // A saved page as the protocol names it: by its name, or by its content.
  EXPECT_TRUE(local_file_policy(asset_mime_type("/b/research/pages/1.html", "/b/research/pages/1.html", "<p>x")));
  EXPECT_TRUE(local_file_policy(asset_mime_type("/b/research/pages/1", "/b/research/pages/1", "<!doctype html><p>x")));
  const std::string p = *local_file_policy("text/html");
  EXPECT_EQ(sources_of(p, "default-src"), std::vector<std::string>{"'none'"});
  EXPECT_EQ(sources_of(p, "img-src"), std::vector<std::string>{"data:"});
  EXPECT_EQ(sources_of(p, "style-src"), (std::vector<std::string>{"'unsafe-inline'", "data:"}));
  EXPECT_EQ(sources_of(p, "form-action"), std::vector<std::string>{"'none'"});
  // No directive names a scheme, a host or the app's own sources.
  for (const char* open : {"frame-src", "child-src", "script-src", "connect-src", "object-src", "'self'", "*", "http",
                           "asset"})
    EXPECT_EQ(p.find(open), std::string::npos) << open;
}

}  // namespace
}  // namespace parvel::manifest
