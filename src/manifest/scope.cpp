#include "manifest/scope.hpp"

#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/paths.hpp"

namespace parvel::manifest {

namespace fs = std::filesystem;

namespace {

// Canonical form when the path exists; otherwise the lexically normal form
// with the longest existing prefix resolved.
std::string canonical_or_normal(const std::string& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::path(p), ec);
  if (ec) return fs::path(p).lexically_normal().string();
  std::string s = c.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Escapes the characters that have a meaning in scope patterns.
std::string escape_literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Splits at "/" keeping escapes; empty components drop out.
std::vector<std::string> split_components(std::string_view p) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 1 < p.size()) {
      cur += p[i];
      cur += p[++i];
    } else if (p[i] == '/') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += p[i];
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// One component against one pattern component ("*", "?", escapes, literals).
bool component_match(std::string_view pat, std::string_view name) {
  if (!name.empty() && name[0] == '.' && (pat.empty() || (pat[0] != '.' && pat[0] != '\\')))
    return false;
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pat.size() && pat[p] == '?') {
      ++p;
      ++n;
    } else if (p + 1 < pat.size() && pat[p] == '\\' && pat[p + 1] == name[n]) {
      p += 2;
      ++n;
    } else if (p < pat.size() && pat[p] != '\\' && pat[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool match_from(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& comps,
                size_t ci) {
  if (pi == pat.size()) return ci == comps.size();
  if (pat[pi] == "**") {
    // Zero or more components, none of them hidden.
    for (size_t k = ci; k <= comps.size(); ++k) {
      if (match_from(pat, pi + 1, comps, k)) return true;
      if (k < comps.size() && !comps[k].empty() && comps[k][0] == '.') return false;
    }
    return false;
  }
  if (ci == comps.size()) return false;
  return component_match(pat[pi], comps[ci]) && match_from(pat, pi + 1, comps, ci + 1);
}

}  // namespace

ScopeBases ScopeBases::from_environment() {
  // A folder that cannot be resolved stays empty and then allows nothing.
  auto text = [](const Result<fs::path>& p) { return p.ok() ? p->string() : std::string(); };
  ScopeBases b;
  b.home = text(platform::home_dir());
  b.appdata = text(platform::app_data_dir());
  b.document = text(platform::documents_dir());
  b.resource = text(platform::resource_dir());
  return b;
}

const std::vector<std::string>& asset_scope_patterns() {
  static const std::vector<std::string> kPatterns = {
      "$APPDATA/**",
      "$DOCUMENT/**",
      "$HOME/**",
      "$RESOURCE/**",
      "$APPDATA/**/.parvel-assets/*",
      "$DOCUMENT/**/.parvel-assets/*",
      "$HOME/**/.parvel-assets/*",
      "$RESOURCE/**/.parvel-assets/*",
  };
  return kPatterns;
}

bool scope_glob_match(std::string_view pattern, std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  std::vector<std::string> pat = split_components(pattern);
  std::vector<std::string> comps;
  for (const std::string& c : split_components(path)) comps.push_back(c);
  // Components of the path are plain names: an escape in them means nothing.
  return match_from(pat, 0, comps, 0);
}

AssetScope::AssetScope(const ScopeBases& bases) {
  auto expand = [&](const std::string& pattern) -> std::string {
    struct Var {
      const char* name;
      const std::string* value;
    };
    const Var vars[] = {{"$APPDATA", &bases.appdata},
                        {"$DOCUMENT", &bases.document},
                        {"$HOME", &bases.home},
                        {"$RESOURCE", &bases.resource}};
    for (const Var& v : vars) {
      std::string_view name = v.name;
      if (pattern.rfind(name, 0) == 0) {
        // A base that cannot be resolved allows nothing.
        if (v.value->empty() || (*v.value)[0] != '/') return {};
        return escape_literal(canonical_or_normal(*v.value)) + pattern.substr(name.size());
      }
    }
    return pattern;
  };
  for (const std::string& p : asset_scope_patterns()) {
    std::string e = expand(p);
    if (!e.empty()) patterns_.push_back(std::move(e));
  }
}

Result<std::string> AssetScope::resolve(std::string_view path) const {
  std::string p(path);
  if (p.empty() || p[0] != '/') return Err("asset path is not absolute: " + p);
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf))
    return Err("asset path cannot be read: " + p + ": " + std::strerror(errno));
  std::string canonical(buf);
  std::lock_guard lock(mu_);
  for (const std::string& pattern : patterns_)
    if (scope_glob_match(pattern, canonical)) return canonical;
  return Err("asset path not allowed on the configured scope: " + p);
}

Status AssetScope::allow_directory(std::string_view dir, bool recursive) {
  std::string d(dir);
  if (d.empty() || d[0] != '/') return Err("scope folder is not absolute: " + d);
  std::string base = escape_literal(canonical_or_normal(d));
  if (base == "/") base.clear();
  std::lock_guard lock(mu_);
  patterns_.push_back(base + (recursive ? "/**" : "/*"));
  return ok_status();
}

Status AssetScope::allow_project_folder(std::string_view project_file) {
  fs::path file(project_file);
  fs::path parent = file.parent_path();
  if (parent.empty()) return ok_status();
  if (!parent.is_absolute()) {
    std::error_code ec;
    parent = fs::absolute(parent, ec);
    if (ec) return Err("cannot resolve the project folder: " + ec.message());
  }
  std::string folder = canonical_or_normal(parent.string());
  PARVEL_CHECK(allow_directory(folder, true));
  return allow_directory(folder + "/.parvel-assets", false);
}

std::vector<std::string> AssetScope::patterns() const {
  std::lock_guard lock(mu_);
  return patterns_;
}

AssetScope& asset_scope() {
  static AssetScope scope(ScopeBases::from_environment());
  return scope;
}

}  // namespace parvel::manifest
