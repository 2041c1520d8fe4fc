#include "typst_engine/font_bridge/shared_font_view.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "fonts/style_fonts.hpp"
#include "platform/file_io.hpp"

namespace parvel::typst_engine {

namespace {

std::shared_ptr<const EngineFontSet> set_of(std::string key, const fonts::FontBook& book) {
  auto set = std::make_shared<EngineFontSet>();
  set->key = std::move(key);
  // Files on disk are read by the engine host itself; faces held in memory
  // go as blobs, each in its place among the files.
  for (const auto& file : fonts::unique_files(book)) {
    if (file.bytes) {
      set->files.emplace_back();
      set->blobs.push_back(file.bytes);
    } else {
      set->files.push_back(file.path);
    }
  }
  // With no file on disk, the blobs alone keep the order.
  if (std::all_of(set->files.begin(), set->files.end(), [](const std::string& f) { return f.empty(); }))
    set->files.clear();
  return set;
}

std::optional<fonts::CustomFontSpec> spec(const std::optional<CustomFontRef>& f) {
  if (!f) return std::nullopt;
  return fonts::CustomFontSpec{f->stem, f->display};
}

class SharedFontView : public FontCacheView {
 public:
  explicit SharedFontView(std::shared_ptr<fonts::SharedFontCache> cache) : cache_(std::move(cache)) {
    const fonts::FontBook& book = cache_->faces();
    startup_ = set_of(kBuiltinFontSetKey, book);
    std::set<std::string> seen;
    for (const auto& face : book.faces) {
      if (!face.info.family.empty() && seen.insert(face.info.family).second) families_.push_back(face.info.family);
    }
  }

  std::shared_ptr<const EngineFontSet> startup_fonts() const override { return startup_; }
  const std::set<std::string>& startup_custom_stems() const override { return cache_->startup_custom_stems(); }
  std::vector<std::string> family_names() const override { return families_; }

  std::shared_ptr<const EngineFontSet> load_custom_fonts_cached(const std::optional<CustomFontRef>& body,
                                                                const std::optional<CustomFontRef>& heading,
                                                                const std::vector<CustomFontRef>& in_use,
                                                                const std::string& custom_fonts_dir) override {
    std::vector<fonts::CustomFontSpec> used;
    for (const auto& f : in_use) used.push_back({f.stem, f.display});
    auto set = cache_->load_custom_fonts_cached(spec(body), spec(heading), used, custom_fonts_dir);
    if (!set) return startup_;
    std::string key = "custom:" + set->key;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = sets_[key];
    if (!slot) slot = set_of(key, set->book);
    return slot;
  }

 private:
  std::shared_ptr<fonts::SharedFontCache> cache_;
  std::shared_ptr<const EngineFontSet> startup_;
  std::vector<std::string> families_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const EngineFontSet>> sets_;
};

}  // namespace

std::shared_ptr<FontCacheView> shared_font_view(std::shared_ptr<fonts::SharedFontCache> cache) {
  if (!cache) cache = std::make_shared<fonts::SharedFontCache>();
  return std::make_shared<SharedFontView>(std::move(cache));
}

std::shared_ptr<FontCacheView> shared_font_view_of(const std::shared_ptr<fonts::SharedFontCache>& cache) {
  static std::mutex mu;
  static std::weak_ptr<fonts::SharedFontCache> for_cache;
  static std::shared_ptr<FontCacheView> view;
  std::lock_guard<std::mutex> lock(mu);
  if (!view || for_cache.lock() != cache) {
    view = shared_font_view(cache);
    for_cache = cache;
  }
  return view;
}

std::shared_ptr<const std::unordered_set<char32_t>> font_set_coverage(const EngineFontSet& set) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const std::unordered_set<char32_t>>> sets;
  // Keys repeat across caches (every start-up set is "builtin"), so the
  // first file's address and the counts tell sets apart as well.
  std::string first_file;
  for (const auto& f : set.files)
    if (!f.empty()) {
      first_file = f;
      break;
    }
  const std::string key = set.key + '\0' + std::to_string(set.blobs.size()) + '/' + std::to_string(set.files.size()) +
                          '/' + std::to_string(reinterpret_cast<uintptr_t>(set.blobs.empty() ? nullptr : set.blobs[0].get())) +
                          '/' + first_file;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = sets.find(key); it != sets.end()) return it->second;
  }
  auto covered = std::make_shared<std::unordered_set<char32_t>>();
  for (const auto& blob : set.blobs)
    if (blob) fonts::add_covered_characters(*blob, *covered);
  for (const auto& file : set.files) {
    if (file.empty()) continue;  // a blob's place
    if (auto bytes = platform::read_file(file); bytes.ok()) fonts::add_covered_characters(*bytes, *covered);
  }
  std::lock_guard<std::mutex> lock(mu);
  return sets.emplace(key, std::move(covered)).first->second;
}

StyleFontUse style_font_use(const theme_config::ProjectStyleConfig& style) {
  StyleFontUse use;
  if (style.custom_body_font) use.body = CustomFontRef{style.custom_body_font->stem, style.custom_body_font->display};
  if (style.custom_header_font)
    use.heading = CustomFontRef{style.custom_header_font->stem, style.custom_header_font->display};
  for (const auto* f : fonts::collect_custom_fonts_in_use(style)) use.in_use.push_back({f->stem, f->display});
  return use;
}

bool start_style_font_warm_up(std::shared_ptr<fonts::SharedFontCache> cache, std::shared_ptr<FontCacheView> view,
                              StyleFontUse style_fonts, std::string custom_fonts_dir) {
  if (!cache || !view) return false;
  auto after = [cache, use = style_fonts, dir = custom_fonts_dir] {
    auto stem = [](const std::optional<CustomFontRef>& f) -> std::optional<std::string> {
      if (!f) return std::nullopt;
      return f->stem;
    };
    (void)cache->custom_font_files(stem(use.body), stem(use.heading), dir);
    for (const auto& f : use.in_use) (void)cache->custom_font_files(f.stem, std::nullopt, dir);
  };
  return start_style_warm_up(std::move(view), std::move(style_fonts), std::move(custom_fonts_dir), std::move(after));
}

}  // namespace parvel::typst_engine
