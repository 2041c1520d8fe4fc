// The shared font cache as the typesetting engine sees it: the start-up faces
// as one font set ("builtin"), the custom-font sets of the cache as sets keyed
// "custom:" + the cache's own key, the stems merged at start-up, and the
// family names the warm-up page names.
#pragma once

#include <memory>

#include "fonts/font_cache.hpp"
#include "typst_engine/font_set.hpp"

namespace parvel::typst_engine {

std::shared_ptr<FontCacheView> shared_font_view(std::shared_ptr<fonts::SharedFontCache> cache);

}  // namespace parvel::typst_engine
