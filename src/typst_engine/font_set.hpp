// Font sets as the typesetting engine receives them, and the view of the
// shared font cache that engine runs need.
//
// The engine sees only the fonts of one set (system fonts are shut out). A set
// is identified by its key: "builtin" for the start-up set of the shared font
// cache, "custom:" + the sorted stems joined with "," for a set that adds
// custom fonts. The engine host builds one compiler per key and keeps it while
// the key stays the same, so a key must always name the same fonts.
#pragma once

#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace parvel::typst_engine {

struct EngineFontSet {
  std::string key;
  // Font files read by the engine host (whole files, every face inside), in
  // the order the engine receives them. An empty entry stands for the next
  // of `blobs`; the blobs no entry stands for follow the files.
  std::vector<std::string> files;
  // Font files held in memory (for example faces whose names were rewritten).
  std::vector<std::shared_ptr<const std::string>> blobs;
};

inline constexpr const char* kBuiltinFontSetKey = "builtin";

// A custom font that a book style names: its file stem and display name.
struct CustomFontRef {
  std::string stem;
  std::string display;
  bool operator==(const CustomFontRef&) const = default;
};

// The custom fonts of a book style as font choice needs them: the custom body
// and heading fonts, and every other custom font the style refers to (element
// styles, running heads).
struct StyleFontUse {
  std::optional<CustomFontRef> body;
  std::optional<CustomFontRef> heading;
  std::vector<CustomFontRef> in_use;
};

// The key of a custom set: "custom:" + the distinct stems, sorted, joined by ",".
std::string custom_font_set_key(const std::optional<CustomFontRef>& body,
                                const std::optional<CustomFontRef>& heading,
                                const std::vector<CustomFontRef>& in_use);

// What engine runs use of the shared font cache. The fonts module implements
// it over its loaded faces; SimpleFontCache below serves tests and programs
// that have only font files.
class FontCacheView {
 public:
  virtual ~FontCacheView() = default;
  // The start-up fonts.
  virtual std::shared_ptr<const EngineFontSet> startup_fonts() const = 0;
  // Stems of the custom fonts whose faces were loaded at start-up.
  virtual const std::set<std::string>& startup_custom_stems() const = 0;
  // Family names of the start-up fonts, in list order (for the warm-up).
  virtual std::vector<std::string> family_names() const = 0;
  // A set holding every start-up face plus the faces of the requested custom
  // fonts read from `custom_fonts_dir`; cached by key. Never fails: a stem
  // without files is reported on standard error and left out.
  virtual std::shared_ptr<const EngineFontSet> load_custom_fonts_cached(
      const std::optional<CustomFontRef>& body, const std::optional<CustomFontRef>& heading,
      const std::vector<CustomFontRef>& in_use, const std::string& custom_fonts_dir) = 0;
};

// A font cache over font files: the start-up set is a list of files; custom
// sets add the files named stem + "-" + variant + ".ttf" found in the custom
// fonts folder (variants "regular", "italic", "bold", "bold-italic").
class SimpleFontCache : public FontCacheView {
 public:
  SimpleFontCache(std::vector<std::string> startup_files, std::vector<std::string> families,
                  std::set<std::string> startup_custom_stems = {});

  std::shared_ptr<const EngineFontSet> startup_fonts() const override { return startup_; }
  const std::set<std::string>& startup_custom_stems() const override { return stems_; }
  std::vector<std::string> family_names() const override { return families_; }
  std::shared_ptr<const EngineFontSet> load_custom_fonts_cached(
      const std::optional<CustomFontRef>& body, const std::optional<CustomFontRef>& heading,
      const std::vector<CustomFontRef>& in_use, const std::string& custom_fonts_dir) override;

 private:
  std::shared_ptr<const EngineFontSet> startup_;
  std::vector<std::string> families_;
  std::set<std::string> stems_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const EngineFontSet>> custom_;
};

}  // namespace parvel::typst_engine
