#include "fonts/font_cache.hpp"

#include <algorithm>
#include <cstdio>

#include "fonts/font_table.hpp"
#include "fonts/fonts_log.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"

namespace parvel::fonts {
namespace fs = std::filesystem;
namespace {

void print_err(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Reads the four style files of a built-in font whose regular file has been
// read; a missing optional style stands in with the regular file.
std::vector<BuiltinFontFile> read_builtin_family(const fs::path& dir, std::string_view stem, std::string regular) {
  std::vector<BuiltinFontFile> files;
  auto regular_bytes = std::make_shared<const std::string>(std::move(regular));
  files.push_back({std::string(stem), "regular", regular_bytes});
  for (size_t i = 1; i < kVariantNames.size(); ++i) {
    auto r = read_font_variant(dir, stem, kVariantNames[i]);
    files.push_back({std::string(stem), std::string(kVariantNames[i]),
                     r.ok() ? std::make_shared<const std::string>(std::move(r).value()) : regular_bytes});
  }
  return files;
}

// The faces of one style file on disk, described and then let go of: the
// engine reads the file itself when it loads the faces.
std::vector<LoadedFace> described_file(const fs::path& path, std::string_view bytes) {
  std::vector<LoadedFace> out;
  auto infos = describe_faces(bytes);
  for (uint32_t i = 0; i < infos.size(); ++i) out.push_back(LoadedFace{nullptr, i, std::move(infos[i]), path.string()});
  return out;
}

const std::vector<BuiltinFontFile> kNoFiles;

// The fallback font goes last, after the book fonts and the custom fonts.
void add_fallback_font(SharedFontCache& cache) {
  const auto file = fallback_font_file(cache.fonts_dir);
  if (!file) {
    print_err("[fonts] WARN no fallback font (" + std::string(kFallbackFileName) +
              "): characters without a book font print as empty boxes\n");
    log_fonts("WARN no fallback font: characters without a book font print as empty boxes");
    return;
  }
  auto data = platform::read_file(*file);
  if (!data.ok()) {
    print_err("[fonts] WARN fallback font unreadable: " + data.error() + "\n");
    return;
  }
  auto faces = described_file(*file, *data);
  cache.has_fallback = !faces.empty();
  for (auto& f : faces) cache.book.faces.push_back(std::move(f));
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out + "]";
}

void merge_custom_fonts(SharedFontCache& cache, const fs::path& custom_dir) {
  const std::map<std::string, std::string> display_of = custom_font_display_names(read_custom_fonts_manifest(custom_dir));

  std::error_code ec;
  fs::directory_iterator it(custom_dir, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = platform::path_to_text_lossy(it->path().filename());
    static const std::string kSuffix = "-regular.ttf";
    if (name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string stem = name.substr(0, name.find("-regular.ttf"));
    auto regular = read_font_variant(custom_dir, stem, "regular");
    if (!regular.ok()) {
      // The message names the file and the system's error only.
      std::string err = regular.error();
      if (auto colon = err.rfind(": "); colon != std::string::npos) err = err.substr(colon + 2);
      print_err("[fonts] cannot load custom font " + name + ": " + err + "\n");
      log_fonts("cannot load custom font " + name + ": " + err);
      continue;
    }
    auto bytes = std::make_shared<const std::string>(std::move(regular).value());
    std::optional<std::string> display;
    if (auto d = display_of.find(stem); d != display_of.end()) display = d->second;
    size_t before = cache.book.size();
    add_font_faces_as_family(bytes, display, "regular", cache.book);
    std::optional<std::string> family = display;
    if (!family && cache.book.size() > before) family = cache.book.faces[before].info.family;
    if (family && std::find(cache.custom_families.begin(), cache.custom_families.end(), *family) ==
                      cache.custom_families.end())
      cache.custom_families.push_back(*family);

    std::vector<FontCssSource> css;
    css.push_back(css_source(stem, "regular", *bytes));
    for (size_t i = 1; i < kVariantNames.size(); ++i) {
      auto v = read_font_variant(custom_dir, stem, kVariantNames[i]);
      if (v.ok()) {
        auto vb = std::make_shared<const std::string>(std::move(v).value());
        add_font_faces_as_family(vb, display, kVariantNames[i], cache.book);
        css.push_back(css_source(stem, kVariantNames[i], *vb));
      } else {
        css.push_back(css_source(stem, kVariantNames[i], *bytes));
      }
    }
    cache.put_css_embed(stem, "", css);
    cache.put_css_embed("", stem, std::move(css));
    cache.merged_custom_stems.insert(stem);
  }
  if (!cache.merged_custom_stems.empty()) {
    print_err("[fonts] custom fonts merged into main book: " + std::to_string(cache.merged_custom_stems.size()) +
              " stems (" + quoted_list(cache.custom_families) + "), " + std::to_string(cache.book.size()) +
              " total Typst slots\n");
  }
}

}  // namespace

std::shared_ptr<SharedFontCache> build_shared_font_cache(const fs::path& fonts_dir,
                                                         const std::optional<fs::path>& custom_dir) {
  auto cache = std::make_shared<SharedFontCache>();
  cache->fonts_dir = fonts_dir;
  cache->source_ = SharedFontCache::Source{custom_dir};
  return cache;
}

bool SharedFontCache::built() const { return !source_ || built_.load(std::memory_order_acquire); }

const FontBook& SharedFontCache::faces() {
  if (source_) std::call_once(built_once_, [this] { build_all(); });
  return book;
}

const std::set<std::string>& SharedFontCache::startup_custom_stems() {
  faces();
  return merged_custom_stems;
}

const std::vector<BuiltinFontFile>& SharedFontCache::family_files(std::string_view stem, bool heading) const {
  std::lock_guard<std::mutex> lock(family_mutex_);
  auto it = families_.find(stem);
  if (it == families_.end()) {
    Family family;
    auto regular = read_font_variant(fonts_dir, stem, "regular");
    if (regular.ok())
      family.files = read_builtin_family(fonts_dir, stem, std::move(regular).value());
    else
      family.error = regular.error();
    it = families_.emplace(std::string(stem), std::move(family)).first;
  }
  Family& family = it->second;
  if (family.files.empty()) report_locked(stem, heading, family);
  return family.files;
}

void SharedFontCache::report_locked(std::string_view stem, bool heading, Family& family) const {
  const std::string name(stem);
  if (!heading && !family.body_reported) {
    print_err("[fonts] FATAL: Cannot load " + name + "-regular.ttf \xE2\x80\x94 " + family.error + "\n");
    log_fonts("FATAL: Cannot load " + name + "-regular.ttf \xE2\x80\x94 " + family.error);
    family.body_reported = true;
  } else if (heading && !family.heading_reported) {
    print_err("[fonts] WARN header font " + name + "-regular.ttf not found (" + family.error +
              ") \xE2\x80\x94 place the .ttf in assets/fonts/ to enable this heading font\n");
    log_fonts("WARN header font " + name + "-regular.ttf not found (" + family.error + ")");
    family.heading_reported = true;
  }
}

void SharedFontCache::report_unreadable(std::string_view stem, bool heading, const std::string& error) const {
  std::lock_guard<std::mutex> lock(family_mutex_);
  auto it = families_.find(stem);
  if (it == families_.end()) {
    Family family;
    family.error = error;
    it = families_.emplace(std::string(stem), std::move(family)).first;
  }
  if (it->second.files.empty()) report_locked(stem, heading, it->second);
}

void SharedFontCache::build_all() {
  // Every style file is read once to describe its faces and let go of; the
  // book keeps the files' paths. A missing optional style stands in with the
  // regular file's faces.
  std::vector<std::vector<LoadedFace>> rows(kBuiltinFonts.size());
  std::vector<std::string> errors(kBuiltinFonts.size());
  for (size_t r = 0; r < kBuiltinFonts.size(); ++r) {
    const std::string_view stem = kBuiltinFonts[r].stem;
    auto regular = read_font_variant(fonts_dir, stem, kVariantNames[0]);
    if (!regular.ok()) {
      errors[r] = regular.error();
      continue;
    }
    const auto regular_faces = described_file(fonts_dir / (std::string(stem) + "-regular.ttf"), *regular);
    rows[r] = regular_faces;
    for (size_t i = 1; i < kVariantNames.size(); ++i) {
      auto v = read_font_variant(fonts_dir, stem, kVariantNames[i]);
      const auto faces = v.ok() ? described_file(fonts_dir / (std::string(stem) + "-" + std::string(kVariantNames[i]) + ".ttf"), *v)
                                : regular_faces;
      rows[r].insert(rows[r].end(), faces.begin(), faces.end());
    }
  }
  // Body pass, then the heading pass: the same faces a second time.
  for (bool heading : {false, true}) {
    for (size_t r = 0; r < kBuiltinFonts.size(); ++r) {
      if (!errors[r].empty()) {
        report_unreadable(kBuiltinFonts[r].stem, heading, errors[r]);
        continue;
      }
      book.faces.insert(book.faces.end(), rows[r].begin(), rows[r].end());
    }
  }
  print_err("[fonts] build complete: " + std::to_string(kBuiltinFontCount) + " body font families, " +
            std::to_string(book.size()) + " Typst font slots\n");
  if (source_->custom_dir) merge_custom_fonts(*this, *source_->custom_dir);
  add_fallback_font(*this);
  built_.store(true, std::memory_order_release);
}

std::optional<fs::path> fallback_font_file(const fs::path& fonts_dir) {
  std::error_code ec;
  for (const fs::path& p : {fonts_dir / kFallbackFileName, fs::path(kFallbackSystemFile)}) {
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::string cache_summary_line(SharedFontCache& cache) {
  return "[fonts] Cache built: " + std::to_string(cache.body_family_count()) + " body families, " +
         std::to_string(cache.slot_count()) + " Typst font slots\n";
}

const std::vector<BuiltinFontFile>& SharedFontCache::embedded_font_for_body_font(size_t row) const {
  if (row >= kBuiltinFonts.size()) return kNoFiles;
  if (source_) return family_files(kBuiltinFonts[row].stem, false);
  auto it = body_files.find(std::string(kBuiltinFonts[row].stem));
  return it == body_files.end() ? kNoFiles : it->second;
}

const std::vector<BuiltinFontFile>& SharedFontCache::embedded_font_for_header_font(size_t value) const {
  if (value == 0 || value > kBuiltinFonts.size()) return kNoFiles;
  if (source_) return family_files(kBuiltinFonts[value - 1].stem, true);
  if (heading_files.empty()) return kNoFiles;
  auto it = heading_files.find(std::string(kBuiltinFonts[value - 1].stem));
  return it == heading_files.end() ? kNoFiles : it->second;
}

const std::vector<FontCssSource>& SharedFontCache::css_of(const std::string& stem, bool heading) {
  const std::vector<BuiltinFontFile>* files = &kNoFiles;
  if (source_) {
    if (builtin_font_index(stem)) files = &family_files(stem, heading);
  } else {
    const auto& map = heading ? heading_files : body_files;
    if (auto it = map.find(stem); it != map.end()) files = &it->second;
  }
  std::lock_guard<std::mutex> lock(css_mutex_);
  auto& made = heading ? heading_css_ : body_css_;
  auto it = made.find(stem);
  if (it != made.end()) return it->second;
  return made.emplace(stem, format_font_entries(*files)).first->second;
}

const std::vector<FontCssSource>& SharedFontCache::body_css(const std::string& stem) { return css_of(stem, false); }

const std::vector<FontCssSource>& SharedFontCache::heading_css(const std::string& stem) { return css_of(stem, true); }

void SharedFontCache::put_css_embed(const std::string& body, const std::string& heading,
                                    std::vector<FontCssSource> list) {
  std::lock_guard<std::mutex> lock(css_mutex_);
  css_embed_cache_[{body, heading}] = std::move(list);
}

std::shared_ptr<const CustomFontSet> SharedFontCache::load_custom_fonts_cached(
    const std::optional<CustomFontSpec>& body, const std::optional<CustomFontSpec>& heading,
    const std::vector<CustomFontSpec>& in_use, const fs::path& custom_dir) {
  std::vector<std::string> stems;
  for (const auto& f : in_use) stems.push_back(f.stem);
  std::sort(stems.begin(), stems.end());
  std::string joined;
  for (size_t i = 0; i < stems.size(); ++i) joined += (i ? "," : "") + stems[i];
  std::string body_stem = body ? body->stem : "";
  std::string heading_stem = heading ? heading->stem : "";
  auto key = std::make_tuple(body_stem, heading_stem, joined);

  const FontBook& shared_book = faces();
  std::lock_guard<std::mutex> lock(set_mutex_);
  if (auto it = custom_set_cache_.find(key); it != custom_set_cache_.end()) return it->second;

  auto set = std::make_shared<CustomFontSet>();
  set->book = shared_book;
  set->key = body_stem + "|" + heading_stem + "|" + joined;
  std::vector<CustomFontSpec> to_load;
  if (body) to_load.push_back(*body);
  if (heading) to_load.push_back(*heading);
  for (const auto& f : in_use)
    if (f.stem != body_stem && f.stem != heading_stem) to_load.push_back(f);
  for (const auto& f : to_load) {
    bool any = false;
    if (is_safe_font_name_part(f.stem)) {
      for (auto variant : kVariantNames) {
        auto r = read_font_variant(custom_dir, f.stem, variant);
        if (!r.ok()) continue;
        any = true;
        add_font_faces_as_family(std::make_shared<const std::string>(std::move(r).value()), f.display, variant,
                                 set->book);
      }
    }
    if (!any) {
      print_err("[custom_fonts] No font files for " + f.stem + " in " + platform::path_to_text_lossy(custom_dir) + "\n");
      log_fonts("[custom_fonts] No font files for " + f.stem);
    }
  }
  std::shared_ptr<const CustomFontSet> shared = set;
  custom_set_cache_[key] = shared;
  return shared;
}

std::vector<FontCssSource> SharedFontCache::custom_font_files(const std::optional<std::string>& body_stem,
                                                              const std::optional<std::string>& heading_stem,
                                                              const fs::path& custom_dir) {
  std::pair<std::string, std::string> key{body_stem.value_or(""), heading_stem.value_or("")};
  faces();  // the start-up merge seeds this cache
  {
    std::lock_guard<std::mutex> lock(css_mutex_);
    if (auto it = css_embed_cache_.find(key); it != css_embed_cache_.end()) return it->second;
  }
  std::vector<FontCssSource> list;
  for (const auto* stem : {&body_stem, &heading_stem}) {
    if (!*stem) continue;
    const std::string& s = **stem;
    std::optional<std::string> base;
    if (is_safe_font_name_part(s)) {
      for (auto variant : {"regular", "bold", "italic", "bold-italic"}) {
        auto r = read_font_variant(custom_dir, s, variant);
        if (r.ok()) {
          base = std::move(r).value();
          break;
        }
      }
    }
    if (!base) {
      print_err("[custom_fonts] No font files for " + s + " for CSS embed\n");
      log_fonts("[custom_fonts] No font files for " + s + " for CSS embed");
      continue;
    }
    for (auto variant : kVariantNames) {
      auto r = read_font_variant(custom_dir, s, variant);
      list.push_back(css_source(s, variant, r.ok() ? *r : *base));
    }
  }
  std::lock_guard<std::mutex> lock(css_mutex_);
  css_embed_cache_[key] = list;
  return list;
}

}  // namespace parvel::fonts
