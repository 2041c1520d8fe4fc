#include "manifest/app_context.hpp"

#include <charconv>

#include "manifest/csp.hpp"
#include "manifest/scope.hpp"

#ifndef PARVEL_UPDATER_PUBKEY
#define PARVEL_UPDATER_PUBKEY ""
#endif

namespace parvel::manifest {

namespace {

bool parse_number(std::string_view s, uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  SemVer v;
  if (size_t plus = s.find('+'); plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    s = s.substr(0, plus);
    if (v.build.empty()) return Err("invalid version: " + std::string(text));
  }
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
    if (v.pre.empty()) return Err("invalid version: " + std::string(text));
  }
  uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    size_t dot = s.find('.');
    std::string_view piece = i < 2 ? s.substr(0, dot) : s;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(piece, parts[i]))
      return Err("invalid version: " + std::string(text));
    if (i < 2) s = s.substr(dot + 1);
  }
  v.major = parts[0];
  v.minor = parts[1];
  v.patch = parts[2];
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A version without a pre-release ranks above one with it.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  std::string_view x = a.pre, y = b.pre;
  while (true) {
    if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
    size_t dx = x.find('.'), dy = y.find('.');
    std::string_view px = x.substr(0, dx), py = y.substr(0, dy);
    bool nx = all_digits(px), ny = all_digits(py);
    int c = 0;
    if (nx && ny) {
      c = px.size() != py.size() ? (px.size() < py.size() ? -1 : 1) : px.compare(py);
    } else if (nx != ny) {
      c = nx ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      c = px.compare(py);
    }
    if (c != 0) return c < 0 ? -1 : 1;
    x = dx == std::string_view::npos ? std::string_view() : x.substr(dx + 1);
    y = dy == std::string_view::npos ? std::string_view() : y.substr(dy + 1);
    if (dx == std::string_view::npos && dy != std::string_view::npos) return -1;
    if (dy == std::string_view::npos && dx != std::string_view::npos) return 1;
  }
}

json::Value UpdaterConfig::to_json() const {
  json::Array eps;
  for (const std::string& e : endpoints) eps.emplace_back(e);
  json::Object o;
  o.push_unique("endpoints", json::Value(std::move(eps)));
  o.push_unique("pubkey", json::Value(pubkey));
  return json::Value(std::move(o));
}

std::string_view updater_public_key() { return PARVEL_UPDATER_PUBKEY; }

UpdaterConfig updater_config() {
  UpdaterConfig c;
  c.endpoints = {std::string(kWebServiceOrigin) + "/update",
                 std::string(kBackendServiceOrigin) + "/update"};
  c.pubkey = std::string(updater_public_key());
  return c;
}

std::vector<uint8_t> default_window_icon_rgba() {
  // The application's mark: a light open book on the dark page colour.
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t r = 0x16, g = 0x12, b = 0x10;
      bool page = y >= 8 && y <= 24 && ((x >= 5 && x <= 14) || (x >= 17 && x <= 26));
      bool spine = x >= 15 && x <= 16 && y >= 9 && y <= 25;
      bool line = page && (y == 12 || y == 15 || y == 18 || y == 21) &&
                  ((x >= 7 && x <= 12) || (x >= 19 && x <= 24));
      if (page) r = 0xf2, g = 0xe3, b = 0xcf;
      if (spine) r = 0xc8, g = 0x7a, b = 0x3c;
      if (line) r = 0x9a, g = 0x8a, b = 0x78;
      uint8_t* p = &px[(y * 32 + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 0xff;
    }
  }
  return px;
}

Result<AppContext> generated_app_context(const AssetTable& assets) {
  AppContext c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kAppVersion);
  PARVEL_TRY(c.semver, parse_semver(kAppVersion));
  c.identifier = std::string(kAppIdentifier);

  WindowConfig w;
  w.label = std::string(kMainWindowLabel);
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1400;
  w.height = 900;
  w.create = true;
  w.visible = false;             // the interface shows it once its theme is applied
  w.drag_drop_enabled = false;   // drops reach the page as HTML drag-and-drop events
  c.windows.push_back(std::move(w));

  c.csp = content_security_policy();
  for (std::string_view d : csp_unmodified_directives()) c.csp_unmodified.emplace_back(d);
  c.asset_protocol_enabled = true;
  c.asset_scope = asset_scope_patterns();
  c.capabilities = {std::string(kCapabilityId)};
  c.dev_url = "http://localhost:5173";
  if (c.dev_url.rfind("http://", 0) != 0) return Err("invalid development server address");
  c.frontend_dist = "../ui/dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  c.plugins.push_unique("updater", updater_config().to_json());
  c.package_name = std::string(kProductName);
  c.assets = &assets;
  c.default_window_icon = default_window_icon_rgba();
  c.authority = &CommandAuthority::instance();
  return c;
}

}  // namespace parvel::manifest
