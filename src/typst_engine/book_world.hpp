// The engine's world for one run: the generated markup as the main source,
// the folder that file requests resolve against, and the fonts.
//
// The engine host reads files itself, under the world's root; images are
// written into the markup with absolute paths, so the root is the root of the
// file system unless the image writer recorded another one on this thread.
// The engine decodes WebP images itself. Documents never see the current date
// through the world: plain PDFs carry no date at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "typst_engine/font_set.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::typst_engine {

// The calling thread's image root, recorded by the image writer: the root of
// the last absolute image path it accepted, or none. Worlds built on this
// thread resolve file requests against it.
std::optional<std::string>& file_root_cell();

class BookWorld {
 public:
  // The world with the start-up fonts of the shared cache.
  static BookWorld make(std::string markup, std::shared_ptr<FontCacheView> shared_fonts);
  // The same with a custom font set, which replaces the start-up fonts.
  static BookWorld with_custom_fonts(std::string markup, std::shared_ptr<FontCacheView> shared_fonts,
                                     std::shared_ptr<const EngineFontSet> custom_font_set);

  BookWorld(BookWorld&&) = default;
  BookWorld& operator=(BookWorld&&) = default;
  BookWorld(const BookWorld&) = delete;
  BookWorld& operator=(const BookWorld&) = delete;

  const std::string& root() const { return root_; }
  // The main source: virtual path "main.typ", text a copy of the markup.
  static constexpr const char* kMainPath = "main.typ";
  const std::string& main_source() const { return main_; }
  const std::shared_ptr<FontCacheView>& shared_fonts() const { return shared_fonts_; }
  bool has_custom_fonts() const { return custom_font_set_ != nullptr; }
  // The fonts the engine sees: the custom set when there is one, else the
  // start-up set.
  std::shared_ptr<const EngineFontSet> fonts() const;

  // The engine request for this world (the markup moves into it).
  EngineCompileRequest into_request() &&;

 private:
  BookWorld() = default;
  std::string root_;
  std::string main_;
  std::shared_ptr<FontCacheView> shared_fonts_;
  std::shared_ptr<const EngineFontSet> custom_font_set_;
};

// Chooses the world for one run: the start-up fonts unless the style uses a
// custom font that the start-up cache does not hold and the custom fonts
// folder is known; then a custom set from the cache. Prints which path it took
// on standard error ("[preview] path=...").
BookWorld choose_book_world(std::string markup, const StyleFontUse& style_fonts,
                            std::shared_ptr<FontCacheView> shared_fonts,
                            const std::optional<std::string>& custom_fonts_dir);

// The font set the same choice gives, without a world and without the line.
std::shared_ptr<const EngineFontSet> book_font_set(const StyleFontUse& style_fonts,
                                                   const std::shared_ptr<FontCacheView>& shared_fonts,
                                                   const std::optional<std::string>& custom_fonts_dir);

// True when the style names a custom font (body, heading, or in use) whose
// stem the start-up cache did not load: such a style needs its own font set,
// and saving it warms that set up.
bool style_needs_custom_font_set(const FontCacheView& shared_fonts, const StyleFontUse& style_fonts);

}  // namespace parvel::typst_engine
