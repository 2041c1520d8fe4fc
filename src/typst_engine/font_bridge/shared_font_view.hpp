// The shared font cache as the typesetting engine sees it: the start-up faces
// as one font set ("builtin"), the custom-font sets of the cache as sets keyed
// "custom:" + the cache's own key, the stems merged at start-up, and the
// family names the warm-up page names.
#pragma once

#include <memory>
#include <unordered_set>

#include "fonts/font_cache.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/font_set.hpp"
#include "typst_engine/warm_up.hpp"

namespace parvel::typst_engine {

std::shared_ptr<FontCacheView> shared_font_view(std::shared_ptr<fonts::SharedFontCache> cache);

// One view of the cache for the whole process (made again only when a
// different cache is handed in), so every engine run shares its font sets.
std::shared_ptr<FontCacheView> shared_font_view_of(const std::shared_ptr<fonts::SharedFontCache>& cache);

// The characters some font of the set prints (read once per set key).
std::shared_ptr<const std::unordered_set<char32_t>> font_set_coverage(const EngineFontSet& set);

// The custom fonts a book style names, as the engine's font choice needs them.
StyleFontUse style_font_use(const theme_config::ProjectStyleConfig& style);

// The warm-up after a book style was saved: when the style names a custom font
// that the start-up cache lacks, one background warm-up (at most one runs at a
// time) loads its font set and lays out a tiny page with it, then fills the
// font-file cache of the e-book writers with the body and heading fonts and
// with each other font in use. Returns whether a warm-up was requested.
bool start_style_font_warm_up(std::shared_ptr<fonts::SharedFontCache> cache, std::shared_ptr<FontCacheView> view,
                              StyleFontUse style_fonts, std::string custom_fonts_dir);

}  // namespace parvel::typst_engine
