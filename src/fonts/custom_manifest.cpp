#include "fonts/custom_manifest.hpp"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace parvel::fonts {
namespace fs = std::filesystem;
namespace {

Result<std::string> text_field(const json::Value& v, const char* name) {
  if (!v.is_string()) return Err(std::string("invalid type for `") + name + "`");
  return v.as_string();
}

Result<CustomFontManifestEntry> entry_from_value(const json::Value& v) {
  CustomFontManifestEntry e;
  static const char* kKeys[] = {"stem", "display", "variants", "parent"};
  const json::Value* fields[4] = {nullptr, nullptr, nullptr, nullptr};
  if (v.is_object()) {
    for (int i = 0; i < 4; ++i) fields[i] = v.find(kKeys[i]);
  } else if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.size() > 4) return Err("invalid length");
    for (size_t i = 0; i < a.size(); ++i) fields[i] = &a[i];
  } else {
    return Err("invalid type");
  }
  for (int i = 0; i < 3; ++i)
    if (!fields[i]) return Err(std::string("missing field `") + kKeys[i] + "`");
  PARVEL_TRY(e.stem, text_field(*fields[0], "stem"));
  PARVEL_TRY(e.display, text_field(*fields[1], "display"));
  if (!fields[2]->is_array()) return Err("invalid type for `variants`");
  for (const auto& x : fields[2]->as_array()) {
    PARVEL_TRY(std::string s, text_field(x, "variants"));
    e.variants.push_back(std::move(s));
  }
  if (fields[3] && !fields[3]->is_null()) {
    PARVEL_TRY(std::string p, text_field(*fields[3], "parent"));
    e.parent = std::move(p);
  }
  return e;
}

// Repeated keys make the manifest unusable; the value tree keeps only the
// later one, so look for repeats in the text itself, object by object.
bool has_repeated_key(std::string_view text) {
  std::vector<std::vector<std::string>> stack;  // keys seen per open object
  std::vector<char> kinds;                      // '{' or '['
  bool expect_key = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      std::string s;
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) {
          s.push_back(text[i]);
          ++i;
        }
        s.push_back(text[i]);
        ++i;
      }
      if (expect_key && !kinds.empty() && kinds.back() == '{') {
        for (const auto& k : stack.back())
          if (k == s) return true;
        stack.back().push_back(s);
      }
      expect_key = false;
    } else if (c == '{') {
      kinds.push_back('{');
      stack.emplace_back();
      expect_key = true;
    } else if (c == '[') {
      kinds.push_back('[');
      stack.emplace_back();
      expect_key = false;
    } else if (c == '}' || c == ']') {
      if (!kinds.empty()) {
        kinds.pop_back();
        stack.pop_back();
      }
      expect_key = false;
    } else if (c == ',') {
      expect_key = !kinds.empty() && kinds.back() == '{';
    }
  }
  return false;
}

}  // namespace

Result<std::vector<CustomFontManifestEntry>> parse_custom_fonts_manifest(std::string_view text) {
  PARVEL_TRY(json::Value v, json::parse(text));
  if (!v.is_array()) return Err("invalid type: expected a sequence");
  if (has_repeated_key(text)) return Err("duplicate field");
  std::vector<CustomFontManifestEntry> out;
  for (const auto& item : v.as_array()) {
    PARVEL_TRY(CustomFontManifestEntry e, entry_from_value(item));
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<CustomFontManifestEntry> read_custom_fonts_manifest(const fs::path& folder) {
  std::ifstream in(folder / std::string(kManifestFileName), std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  auto parsed = parse_custom_fonts_manifest(ss.str());
  if (!parsed.ok()) return {};
  return std::move(parsed).value();
}

std::string custom_fonts_manifest_text(const std::vector<CustomFontManifestEntry>& entries) {
  json::Array arr;
  for (const auto& e : entries) {
    json::Object o;
    o.push_unique("stem", e.stem);
    o.push_unique("display", e.display);
    json::Array vars;
    for (const auto& v : e.variants) vars.emplace_back(v);
    o.push_unique("variants", json::Value(std::move(vars)));
    o.push_unique("parent", e.parent ? json::Value(*e.parent) : json::Value());
    arr.emplace_back(std::move(o));
  }
  return json::to_string_pretty(json::Value(std::move(arr)));
}

Status write_custom_fonts_manifest(const fs::path& folder, const std::vector<CustomFontManifestEntry>& entries) {
  std::string text = custom_fonts_manifest_text(entries);
  fs::path target = folder / std::string(kManifestFileName);
  fs::path tmp = folder / (std::string(kManifestFileName) + ".tmp." + std::to_string(::getpid()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Err(std::error_code(errno, std::generic_category()).message());
    out << text;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return Err(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return Err(ec.message());
  }
  return {};
}

std::map<std::string, std::string> custom_font_display_names(std::vector<CustomFontManifestEntry> entries) {
  std::map<std::string, std::string> out;
  for (auto& e : entries) out.insert_or_assign(std::move(e.stem), std::move(e.display));
  return out;
}

}  // namespace parvel::fonts
