#include "typst_engine/font_set.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace parvel::typst_engine {

namespace {

std::vector<std::string> requested_stems(const std::optional<CustomFontRef>& body,
                                         const std::optional<CustomFontRef>& heading,
                                         const std::vector<CustomFontRef>& in_use) {
  std::vector<std::string> stems;
  if (body) stems.push_back(body->stem);
  if (heading) stems.push_back(heading->stem);
  for (const auto& f : in_use) stems.push_back(f.stem);
  std::sort(stems.begin(), stems.end());
  stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
  return stems;
}

}  // namespace

std::string custom_font_set_key(const std::optional<CustomFontRef>& body,
                                const std::optional<CustomFontRef>& heading,
                                const std::vector<CustomFontRef>& in_use) {
  std::string key = "custom:";
  bool first = true;
  for (const auto& s : requested_stems(body, heading, in_use)) {
    if (!first) key += ",";
    key += s;
    first = false;
  }
  return key;
}

SimpleFontCache::SimpleFontCache(std::vector<std::string> startup_files, std::vector<std::string> families,
                                 std::set<std::string> startup_custom_stems)
    : families_(std::move(families)), stems_(std::move(startup_custom_stems)) {
  auto set = std::make_shared<EngineFontSet>();
  set->key = kBuiltinFontSetKey;
  set->files = std::move(startup_files);
  startup_ = std::move(set);
}

std::shared_ptr<const EngineFontSet> SimpleFontCache::load_custom_fonts_cached(
    const std::optional<CustomFontRef>& body, const std::optional<CustomFontRef>& heading,
    const std::vector<CustomFontRef>& in_use, const std::string& custom_fonts_dir) {
  std::string key = custom_font_set_key(body, heading, in_use);
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = custom_.find(key); it != custom_.end()) return it->second;
  auto set = std::make_shared<EngineFontSet>(*startup_);
  set->key = key;
  namespace fs = std::filesystem;
  static const char* kVariants[] = {"regular", "italic", "bold", "bold-italic"};
  for (const auto& stem : requested_stems(body, heading, in_use)) {
    bool found = false;
    for (const char* variant : kVariants) {
      fs::path p = fs::path(custom_fonts_dir) / (stem + "-" + variant + ".ttf");
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) {
        set->files.push_back(p.string());
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "[custom_fonts] No font files for %s in %s\n", stem.c_str(), custom_fonts_dir.c_str());
    }
  }
  std::shared_ptr<const EngineFontSet> done = std::move(set);
  custom_.emplace(key, done);
  return done;
}

}  // namespace parvel::typst_engine
