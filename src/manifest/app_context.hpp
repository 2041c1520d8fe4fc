// The application context: the one constant record the desktop shell is
// given at start (identity, main window, security settings, update
// configuration, command authority, embedded assets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "manifest/asset_table.hpp"
#include "manifest/authority.hpp"
#include "platform/result.hpp"

namespace parvel::manifest {

inline constexpr std::string_view kProductName = "Parvel";
inline constexpr std::string_view kAppVersion = "1.8.5";
inline constexpr std::string_view kAppIdentifier = "com.parvel.app";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPopoutLabelPrefix = "popout-";

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release text after "-", empty when none
  std::string build;  // build metadata after "+"
};
// Parses "MAJOR.MINOR.PATCH[-pre][+build]" (optionally with a leading "v").
Result<SemVer> parse_semver(std::string_view text);
// Orders versions by precedence (build metadata ignored); -1, 0 or 1.
int compare_semver(const SemVer& a, const SemVer& b);

// Every option the context sets for a window.
struct WindowConfig {
  std::string label;
  std::string url;  // relative to the application scheme
  std::string title;
  double width = 0, height = 0;
  bool create = true;
  bool visible = true;
  bool drag_drop_enabled = true;  // shell-level file drop handling
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true;
  bool decorations = true, shadow = true;
  bool transparent = false, always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool browser_extensions_enabled = false;
  bool javascript_enabled = true;
  bool allow_link_preview = true;
};

// The update service's configuration entry.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public key file
  json::Value to_json() const;  // {"endpoints": [...], "pubkey": "..."}
};

// The public key release packages must be signed with. A build setting
// (PARVEL_UPDATER_PUBKEY); its default is the maker's release key.
std::string_view updater_public_key();
UpdaterConfig updater_config();

struct AppContext {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::vector<std::string> csp_unmodified;  // directives sent as written
  bool asset_protocol_enabled = true;
  std::vector<std::string> asset_scope;  // unexpanded patterns
  std::vector<std::string> capabilities;
  std::string dev_url;        // development server, development builds only
  std::string frontend_dist;  // interface build folder the table came from
  std::vector<std::string> icons;
  json::Object plugins;  // plugin name -> configuration
  std::string package_name;
  const AssetTable* assets = nullptr;
  std::vector<uint8_t> default_window_icon;  // 32 x 32 RGBA, 4096 bytes
  const CommandAuthority* authority = nullptr;

  const WindowConfig& main_window() const { return windows.front(); }
};

// Builds the context around the embedded asset table. Only constants go in.
Result<AppContext> generated_app_context(const AssetTable& assets);

// The default window icon: 32 x 32 opaque RGBA pixels, rows from the top.
std::vector<uint8_t> default_window_icon_rgba();

}  // namespace parvel::manifest
