// Warming the engine: throw-away documents typeset in the background so that
// the host process, its fonts and the engine's first-use work are ready before
// the user asks for a preview.
//
// At most one warm-up runs at a time: a request made while one runs waits as
// the single pending one (a newer request replaces it), so repeated style
// saves never pile up threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "typst_engine/font_set.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::typst_engine {

// Text inside a Typst string: backslashes doubled, then quotes escaped.
std::string warm_up_string_escape(std::string_view text);

// The start-up warm-up page: a 120 pt by 300 pt page with one short block per
// family, then "Hello".
std::string warm_up_markup(const std::vector<std::string>& families);

// The custom-font warm-up page (40 bytes).
inline constexpr const char* kCustomWarmUpMarkup = "#set page(width: 1pt, height: 1pt)\nHello";

// Typesets the start-up page with the start-up fonts (compile and PDF export);
// the result is dropped. Runs on the calling thread.
void warm_up_shared_fonts(std::shared_ptr<FontCacheView> shared_fonts, TypstEngine& engine);

// Loads the custom font set of a style (which stays in the cache) and lays out
// the one-point page with it; the result is dropped.
void warm_up_custom_fonts(std::shared_ptr<FontCacheView> shared_fonts, const StyleFontUse& style_fonts,
                          const std::string& custom_fonts_dir, TypstEngine& engine);

// Background warm-ups on the interactive engine.
// At start: warms the start-up fonts.
void start_startup_warm_up(std::shared_ptr<FontCacheView> shared_fonts);
// The same with fonts that `make_fonts` gives on the warm-up's own thread,
// so that reading them costs the caller nothing.
void start_startup_warm_up(std::function<std::shared_ptr<FontCacheView>()> make_fonts);
// After a style was saved: when the style names a custom font the start-up
// cache lacks, warms its custom set and then runs `after` (which fills the
// font-file cache of the e-book writers); returns whether a warm-up was
// requested.
bool start_style_warm_up(std::shared_ptr<FontCacheView> shared_fonts, StyleFontUse style_fonts,
                         std::string custom_fonts_dir, std::function<void()> after = {});
// Waits until no warm-up runs or waits (for tests and orderly exits).
void wait_for_warm_ups();
// Number of warm-up threads started so far (for tests).
size_t warm_up_threads_started();

}  // namespace parvel::typst_engine
