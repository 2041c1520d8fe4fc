/*
 * Pairs generated markup with a file root and a font set, and turns the pair into an engine
 * request. One decision function compares the style's font stems with those the shared cache
 * loaded at start-up; both the world builder and the plain font-set lookup go through it, so they
 * pick the same branch for the same input. The root comes from a per-thread cell, so it must be
 * recorded on the building thread before a world is made.
 */
#include "typst_engine/book_world.hpp"

#include <cstdio>

namespace parvel::typst_engine {

std::optional<std::string>& file_root_cell() {
  thread_local std::optional<std::string> cell;
  return cell;
}

// Copies the root at this moment: a later change to the cell does not reach a world already made.
// A thread that recorded none gets "/".
BookWorld BookWorld::make(std::string markup, std::shared_ptr<FontCacheView> shared_fonts) {
  BookWorld w;
  const auto& root = file_root_cell();
  w.root_ = root ? *root : std::string("/");
  w.main_ = std::move(markup);
  w.shared_fonts_ = std::move(shared_fonts);
  return w;
}

BookWorld BookWorld::with_custom_fonts(std::string markup, std::shared_ptr<FontCacheView> shared_fonts,
                                       std::shared_ptr<const EngineFontSet> custom_font_set) {
  BookWorld w = make(std::move(markup), std::move(shared_fonts));
  w.custom_font_set_ = std::move(custom_font_set);
  return w;
}

// A null custom set falls back to the start-up set; without a cache either, the result is null.
std::shared_ptr<const EngineFontSet> BookWorld::fonts() const {
  if (custom_font_set_) return custom_font_set_;
  return shared_fonts_ ? shared_fonts_->startup_fonts() : nullptr;
}

// Leaves the world without its markup, so call it once, last.
EngineCompileRequest BookWorld::into_request() && {
  EngineCompileRequest r;
  r.fonts = fonts();
  r.source = std::move(main_);
  r.root = root_;
  return r;
}

namespace {

void say(const char* line) { std::fprintf(stderr, "%s\n", line); }

// Empty `stems` gives false even when `fonts` is empty too, so the caller tests for an empty list
// first.
bool stems_hold_all(const std::set<std::string>& stems, const std::vector<CustomFontRef>& fonts) {
  if (stems.empty()) return false;
  for (const auto& f : fonts) {
    if (!stems.count(f.stem)) return false;
  }
  return true;
}

}  // namespace

namespace {

// Which world a book gets: the start-up fonts, or a set with the custom fonts
// the start-up fonts lack. `line` is the diagnostic that names the choice.
struct WorldChoice {
  const char* line;
  bool custom;
};

// Body and heading are checked first, then the fonts in use. With stems {A}, body A and in use {A,
// B}, the first check passes, but B is missing, so the choice falls through to the custom set.
WorldChoice choose_world(const StyleFontUse& style_fonts, const std::shared_ptr<FontCacheView>& shared_fonts,
                         const std::optional<std::string>& custom_fonts_dir) {
  const std::set<std::string> empty;
  const auto& stems = shared_fonts ? shared_fonts->startup_custom_stems() : empty;
  bool need_custom = false;
  if (!style_fonts.body && !style_fonts.heading) {
    if (style_fonts.in_use.empty()) return {"[preview] path=main_book (no custom fonts)", false};
  } else {
    bool all_present = !stems.empty();
    if (style_fonts.body && !stems.count(style_fonts.body->stem)) all_present = false;
    if (style_fonts.heading && !stems.count(style_fonts.heading->stem)) all_present = false;
    need_custom = !all_present;
  }
  if (!need_custom) {
    if (style_fonts.in_use.empty() || stems_hold_all(stems, style_fonts.in_use))
      return {"[preview] path=main_book (custom fonts in startup book)", false};
  }
  // A custom choice therefore guarantees both a folder and a cache, which the callers dereference
  // unchecked.
  if (!custom_fonts_dir || !shared_fonts) return {"[preview] path=main_book (no custom fonts)", false};
  return {"[preview] path=custom_world (mid-session font, not in startup book)", true};
}

std::shared_ptr<const EngineFontSet> custom_set(const StyleFontUse& style_fonts, FontCacheView& shared_fonts,
                                                const std::string& custom_fonts_dir) {
  return shared_fonts.load_custom_fonts_cached(style_fonts.body, style_fonts.heading, style_fonts.in_use,
                                              custom_fonts_dir);
}

}  // namespace

BookWorld choose_book_world(std::string markup, const StyleFontUse& style_fonts,
                            std::shared_ptr<FontCacheView> shared_fonts,
                            const std::optional<std::string>& custom_fonts_dir) {
  const WorldChoice choice = choose_world(style_fonts, shared_fonts, custom_fonts_dir);
  say(choice.line);
  if (!choice.custom) return BookWorld::make(std::move(markup), std::move(shared_fonts));
  // Must come before the next line, which moves `shared_fonts` away and leaves it null.
  auto set = custom_set(style_fonts, *shared_fonts, *custom_fonts_dir);
  return BookWorld::with_custom_fonts(std::move(markup), std::move(shared_fonts), std::move(set));
}

std::shared_ptr<const EngineFontSet> book_font_set(const StyleFontUse& style_fonts,
                                                   const std::shared_ptr<FontCacheView>& shared_fonts,
                                                   const std::optional<std::string>& custom_fonts_dir) {
  if (!choose_world(style_fonts, shared_fonts, custom_fonts_dir).custom)
    return shared_fonts ? shared_fonts->startup_fonts() : nullptr;
  return custom_set(style_fonts, *shared_fonts, *custom_fonts_dir);
}

// Ignores the custom fonts folder, so it can be true where choose_world, lacking a folder, stays
// with the start-up fonts.
bool style_needs_custom_font_set(const FontCacheView& shared_fonts, const StyleFontUse& style_fonts) {
  const auto& stems = shared_fonts.startup_custom_stems();
  if (style_fonts.body && !stems.count(style_fonts.body->stem)) return true;
  if (style_fonts.heading && !stems.count(style_fonts.heading->stem)) return true;
  for (const auto& f : style_fonts.in_use) {
    if (!stems.count(f.stem)) return true;
  }
  return false;
}

}  // namespace parvel::typst_engine
