// The shared font cache: the built-in font files, the custom fonts present
// when it is made, and two caches filled on demand (custom-font sets for the
// typesetting engine, inline font sources for the HTML proof preview). Made
// cheaply and shared by reference; what it holds is read when first asked
// for: one family's files when an exporter embeds that family, every file
// and face when the typesetting engine first needs its font book. After that
// it never changes, apart from its two caches.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "fonts/builtin.hpp"
#include "fonts/custom_manifest.hpp"
#include "fonts/faces.hpp"
#include "fonts/font_table.hpp"

namespace parvel::fonts {

// A font book for one combination of custom fonts: every shared face, then
// the faces of the requested custom fonts.
struct CustomFontSet {
  FontBook book;
  std::string key;  // "body|heading|joined stems", for the engine's own cache
};

// The font that prints the characters no book font has (symbols, arrows,
// emoji): every book's font set holds it after the book's own fonts, so it
// never replaces a character those fonts have.
inline constexpr std::string_view kFallbackFamily = "Symbola";
inline constexpr std::string_view kFallbackFileName = "fallback-symbols.ttf";
// Where the system keeps it when the fonts folder has no copy.
inline constexpr std::string_view kFallbackSystemFile = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// The fallback font's file: the copy in the fonts folder, else the system's;
// none when neither is there.
std::optional<std::filesystem::path> fallback_font_file(const std::filesystem::path& fonts_dir);

class SharedFontCache {
 public:
  std::filesystem::path fonts_dir;
  // The font book. A cache made by build_shared_font_cache fills it on the
  // first call of faces() (or of anything below that needs the font book),
  // with the built-in and fallback faces described from their files and not
  // held in memory; a cache put together by hand is taken as it stands.
  FontBook book;  // book + faces
  // The style files of a cache put together by hand; a cache made by
  // build_shared_font_cache reads a family's files when first asked for.
  std::unordered_map<std::string, std::vector<BuiltinFontFile>> body_files;
  std::unordered_map<std::string, std::vector<BuiltinFontFile>> heading_files;
  std::set<std::string> merged_custom_stems;
  std::vector<std::string> custom_families;
  bool has_fallback = false;  // the book holds the fallback font's faces

  // The font book, built on first use; safe from any thread.
  const FontBook& faces();
  // The custom stems merged into the font book.
  const std::set<std::string>& startup_custom_stems();
  size_t body_family_count() const { return source_ ? kBuiltinFontCount : body_files.size(); }
  size_t slot_count() { return faces().size(); }
  bool merged_at_startup(const std::string& stem) { return startup_custom_stems().count(stem) > 0; }
  // Whether the font book has been built (always, for a cache put together by hand).
  bool built() const;

  // Set of the custom fonts a style names (body, heading, others in use).
  std::shared_ptr<const CustomFontSet> load_custom_fonts_cached(const std::optional<CustomFontSpec>& body,
                                                                const std::optional<CustomFontSpec>& heading,
                                                                const std::vector<CustomFontSpec>& in_use,
                                                                const std::filesystem::path& custom_dir);

  // Inline sources of the custom body and heading fonts, for the preview.
  std::vector<FontCssSource> custom_font_files(const std::optional<std::string>& body_stem,
                                               const std::optional<std::string>& heading_stem,
                                               const std::filesystem::path& custom_dir);

  // CSS sources of a built-in font's body or heading files (empty for a stem
  // without files). The inline Base64 sources are tens of megabytes for the
  // whole table, so each stem's list is made on first use and kept.
  const std::vector<FontCssSource>& body_css(const std::string& stem);
  const std::vector<FontCssSource>& heading_css(const std::string& stem);

  // Seeds the inline source cache (used by the start-up merge).
  void put_css_embed(const std::string& body, const std::string& heading, std::vector<FontCssSource> list);

  // Cached files of a built-in body font (row index) or heading font (value,
  // 0 = none); empty when the font has none. Only that family's files are
  // read for it.
  const std::vector<BuiltinFontFile>& embedded_font_for_body_font(size_t row) const;
  const std::vector<BuiltinFontFile>& embedded_font_for_header_font(size_t value) const;

 private:
  friend std::shared_ptr<SharedFontCache> build_shared_font_cache(const std::filesystem::path&,
                                                                  const std::optional<std::filesystem::path>&);
  // One built-in family's style files as read from the folder, with what
  // has been reported about them.
  struct Family {
    std::vector<BuiltinFontFile> files;  // empty when the regular file cannot be read
    std::string error;                   // why the regular file cannot be read
    bool body_reported = false, heading_reported = false;
  };
  struct Source {
    std::optional<std::filesystem::path> custom_dir;
  };
  const std::vector<BuiltinFontFile>& family_files(std::string_view stem, bool heading) const;
  // Reports a family whose regular file cannot be read, once for the body
  // and once for the headings.
  void report_locked(std::string_view stem, bool heading, Family& family) const;  // family_mutex_ held
  void report_unreadable(std::string_view stem, bool heading, const std::string& error) const;
  const std::vector<FontCssSource>& css_of(const std::string& stem, bool heading);
  void build_all();

  std::optional<Source> source_;  // set when the cache reads its files itself
  std::once_flag built_once_;
  std::atomic<bool> built_{false};
  mutable std::mutex family_mutex_;
  mutable std::map<std::string, Family, std::less<>> families_;  // behind family_mutex_
  std::mutex set_mutex_;
  std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const CustomFontSet>> custom_set_cache_;
  std::mutex css_mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<FontCssSource>> css_embed_cache_;
  std::map<std::string, std::vector<FontCssSource>> body_css_, heading_css_;  // behind css_mutex_
};

// Makes the cache of the built-in fonts in `fonts_dir` and, when a custom
// fonts folder is given, the custom fonts present in it. Nothing is read
// yet: a family's files are read when first asked for, and the whole build
// (messages on standard error and in the log for missing files) runs on the
// first call of faces(). Never fails.
std::shared_ptr<SharedFontCache> build_shared_font_cache(const std::filesystem::path& fonts_dir,
                                                         const std::optional<std::filesystem::path>& custom_dir);

// "[fonts] Cache built: N body families, M Typst font slots\n"
std::string cache_summary_line(SharedFontCache& cache);

}  // namespace parvel::fonts
