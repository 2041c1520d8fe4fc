#include "platform/shell/core/services.hpp"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "manifest/app_context.hpp"
#include "platform/paths.hpp"
#include "platform/shell/core/shell_host.hpp"
#include "platform/shell/core/updater.hpp"

namespace parvel::shell {

namespace fs = std::filesystem;

namespace {

const std::string* arg_string(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v ? v->if_string() : nullptr;
}

Result<std::string> need_string(const json::Value& args, std::string_view key, std::string_view cmd) {
  const std::string* s = arg_string(args, key);
  if (!s) return Err("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`");
  return *s;
}

std::atomic<uint64_t> g_next_rid{1};

}  // namespace

Result<std::string> resolve_base_directory(int64_t n) {
  Result<fs::path> r = Err("unknown base directory");
  switch (n) {
    case 2: {
      const char* c = std::getenv("XDG_CACHE_HOME");
      if (c && c[0] == '/') return std::string(c);
      auto h = platform::home_dir();
      if (!h.ok()) return Err(h.error());
      return (*h / ".cache").string();
    }
    case 3: r = platform::config_home(); break;
    case 4: r = platform::data_home(); break;
    case 6: r = platform::documents_dir(); break;
    case 7: r = platform::downloads_dir(); break;
    case 11: r = platform::resource_dir(); break;
    case 12: return platform::temp_dir().string();
    case 14: r = platform::app_data_dir(); break;
    case 17: {
      auto a = platform::app_data_dir();
      if (!a.ok()) return Err(a.error());
      return (*a / "logs").string();
    }
    case 18: r = platform::desktop_dir(); break;
    case 21: r = platform::home_dir(); break;
    default: return Err("unknown base directory " + std::to_string(n));
  }
  if (!r.ok()) return Err(r.error());
  return r->string();
}

std::string path_normalize(std::string_view path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string path_join(const std::vector<std::string>& parts) {
  fs::path p;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    p /= fs::path(part);  // an absolute part starts over, as joining paths does
  }
  return path_normalize(p.generic_string());
}

Result<std::string> path_dirname(std::string_view path) {
  fs::path p(path_normalize(path));
  if (!p.has_parent_path() || p == p.root_path()) return Err("Path has no parent");
  return p.parent_path().generic_string();
}

Result<std::string> path_basename(std::string_view path, std::string_view ext) {
  fs::path p(path_normalize(path));
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return Err("Path has no file name");
  if (!ext.empty()) {
    std::string e(ext);
    if (e[0] != '.') e = "." + e;
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      name.resize(name.size() - e.size());
  }
  return name;
}

Result<std::string> path_extname(std::string_view path) {
  std::string ext = fs::path(path).extension().string();
  if (ext.size() < 2) return Err("Path has no extension");
  return ext.substr(1);
}

std::optional<Result<json::Value>> answer_portable_service(std::string_view key, const json::Value& args) {
  using R = Result<json::Value>;
  auto text = [](Result<std::string> r) -> R {
    if (!r.ok()) return Err(r.error());
    return json::Value(*r);
  };
  if (key.rfind("plugin:path|", 0) == 0) {
    std::string_view cmd = key.substr(12);
    if (cmd == "resolve_directory") {
      const json::Value* d = args.find("directory");
      int64_t n = 0;
      if (!d || !d->get_i64(n)) return R(Err("invalid args `directory` for command `resolve_directory`"));
      auto base = resolve_base_directory(n);
      if (!base.ok()) return R(Err(base.error()));
      const std::string* sub = arg_string(args, "path");
      return R(json::Value(sub && !sub->empty() ? path_join({*base, *sub}) : *base));
    }
    if (cmd == "join") {
      const json::Value* ps = args.find("paths");
      if (!ps || !ps->is_array()) return R(Err("invalid args `paths` for command `join`"));
      std::vector<std::string> parts;
      for (const json::Value& v : ps->as_array()) {
        if (!v.is_string()) return R(Err("invalid args `paths` for command `join`"));
        parts.push_back(v.as_string());
      }
      return R(json::Value(path_join(parts)));
    }
    if (cmd == "resolve") {
      const json::Value* ps = args.find("paths");
      std::vector<std::string> parts;
      std::error_code ec;
      parts.push_back(fs::current_path(ec).string());
      if (ps && ps->is_array())
        for (const json::Value& v : ps->as_array())
          if (v.is_string()) parts.push_back(v.as_string());
      return R(json::Value(path_join(parts)));
    }
    auto p = need_string(args, "path", cmd);
    if (!p.ok()) return R(Err(p.error()));
    if (cmd == "dirname") return text(path_dirname(*p));
    if (cmd == "basename") {
      const std::string* ext = arg_string(args, "ext");
      return text(path_basename(*p, ext ? *ext : std::string()));
    }
    if (cmd == "extname") return text(path_extname(*p));
    if (cmd == "normalize") return R(json::Value(path_normalize(*p)));
    if (cmd == "is_absolute") return R(json::Value(!p->empty() && (*p)[0] == '/'));
    return R(Err("unknown path command " + std::string(cmd)));
  }
  if (key.rfind("plugin:app|", 0) == 0) {
    std::string_view cmd = key.substr(11);
    if (cmd == "version") return R(json::Value(std::string(manifest::kAppVersion)));
    if (cmd == "name") return R(json::Value(std::string(manifest::kProductName)));
    if (cmd == "identifier") return R(json::Value(std::string(manifest::kAppIdentifier)));
    if (cmd == "shell_version") return R(json::Value(std::string(manifest::kAppVersion)));
    if (cmd == "bundle_type") return R(json::Value(nullptr));
    if (cmd == "supports_multiple_windows") return R(json::Value(true));
    if (cmd == "register_listener" || cmd == "remove_listener") return R(json::Value(nullptr));
    return R(Err("unknown app command " + std::string(cmd)));
  }
  if (key == "plugin:shell|open") {
    auto p = need_string(args, "path", "open");
    if (!p.ok()) return R(Err(p.error()));
    if (!is_shell_open_allowed(*p)) return R(Err("Not allowed to open path " + *p));
    auto host = shell_host();
    Status st = host ? host->open_uri(*p) : spawn_detached({"xdg-open", *p});
    if (!st.ok()) return R(Err(st.error()));
    return R(json::Value(nullptr));
  }
  if (key == "plugin:updater|check") {
    auto cfg = manifest::updater_config();
    auto found = check_for_update(cfg.endpoints, manifest::kAppVersion, https_get);
    if (!found.ok()) return R(Err(found.error()));
    if (!found->has_value()) return R(json::Value(nullptr));
    const ReleaseInfo& r = **found;
    json::Object o;
    o.push_unique("rid", json::Value(g_next_rid.fetch_add(1)));
    o.push_unique("currentVersion", json::Value(r.current_version));
    o.push_unique("version", json::Value(r.version));
    o.push_unique("date", r.pub_date.empty() ? json::Value(nullptr) : json::Value(r.pub_date));
    o.push_unique("body", json::Value(r.notes));
    o.push_unique("rawJson", r.raw);
    return R(json::Value(std::move(o)));
  }
  if (key == "plugin:updater|download_and_install") {
    return R(Err(std::string(kInstallUnavailable)));
  }
  return std::nullopt;
}

}  // namespace parvel::shell
