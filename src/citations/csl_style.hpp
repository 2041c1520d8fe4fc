// CSL citation styles: the eight built-in ones (embedded) and a custom file,
// checked into one independent style.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::citations {

// What the rendering needs of a checked, independent CSL style.
struct CslStyle {
  std::string text;   // the whole style, as read
  std::string title;  // info/title
  bool note_class = false;           // class="note": citations become notes
  bool has_bibliography = false;
  bool bibliography_sort_by_macro = false;  // its bibliography sort has a macro key
  std::string default_locale;        // the style's default-locale, may be empty
};

// The carried text of a built-in style (empty for `custom`).
std::string_view builtin_csl_text(theme_config::CitationStyleId id);
// The carried en-US CSL locale file.
std::string_view csl_locale_en_us();
// The file each built-in style is carried from (empty for `custom`).
std::string_view builtin_csl_file_name(theme_config::CitationStyleId id);

// The style the settings choose (only `style` and `custom_csl_path` are
// read), or the text to show the writer. Read anew on every call.
Result<CslStyle> load_csl_style(const theme_config::CitationsConfig& config);

// Checks a style text: a locale file, text that is no CSL style and a
// dependent style are refused with their texts.
Result<CslStyle> parse_csl_style(std::string text);

// The notice the program shows for the carried styles.
std::string_view csl_styles_attribution();

}  // namespace parvel::citations
