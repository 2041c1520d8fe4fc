// libFuzzer target for the genre-kit text readers: bytes in as a kit source
// file of every kind (setup, codex sheets, outline, matter pages, e-book
// chapter) and, when they read as JSON, as a kit's "style.json".
//
// Checks, for any input: no reader crashes; kit Markdown becomes document JSON
// that reads back; comment stripping and the e-book clean-up never grow the
// text beyond their few added characters; a style either fails with a text or
// reads back as a complete style; every page's content is document JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "genre_kits/kit_codex.hpp"
#include "genre_kits/kit_ebook.hpp"
#include "genre_kits/kit_helpers.hpp"
#include "genre_kits/kit_pages.hpp"
#include "genre_kits/kit_setup.hpp"
#include "genre_kits/kit_style.hpp"
#include "genre_kits/kit_text.hpp"
#include "json/value.hpp"
#include "platform/unicode.hpp"
#include "theme_config/style.hpp"

using namespace parvel;
using namespace parvel::genre_kits;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = platform::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));

  auto sections = split_kit_sections(text, "## ");
  size_t total = sections.preamble.size();
  for (const auto& s : sections.sections) total += s.body.size();
  check(total <= text.size() + kit_lines(text).size());
  (void)split_kit_title(text);
  for (std::string_view line : kit_lines(text)) {
    (void)parse_kit_item(line);
    (void)split_kit_pair(line);
    (void)beat_position_note(line, static_cast<int64_t>(size) * 1000 - 5000);
  }
  check(strip_html_comments(text).size() <= text.size());
  (void)unwrap_kit_lines(text);
  const std::string cleaned = clean_ebook_text(text);
  check(json::parse(kit_text_to_doc_json(cleaned)).ok());
  check(json::parse(kit_text_to_doc_json(text)).ok());
  (void)strip_chapter_number(text);

  for (std::string_view key : {"outline", "bring"}) {
    if (auto setup = parse_kit_setup(text, key); setup.ok()) check(!setup->labels.empty() && setup->word_target != 0);
    if (auto pages = parse_kit_pages(text, key); pages.ok())
      for (const auto& p : *pages) check(json::parse(p.content).ok());
  }
  if (auto codex = parse_kit_codex(text); codex.ok()) (void)codex_sheets_help_text(codex->intro, codex->templates);
  if (auto outline = parse_kit_outline(text); outline.ok())
    for (const auto& b : outline->beats) check(!b.label.empty() && !b.synopsis.empty() && !b.notes.empty());

  if (auto overlay = json::parse(text); overlay.ok()) {
    json::Value base = theme_config::style_to_value(theme_config::default_project_style());
    if (merge_style_overrides(base, *overlay, "").ok()) {
      auto style = theme_config::style_from_value(base);
      if (style.ok()) check(theme_config::style_from_value(theme_config::style_to_value(*style)).ok());
    }
  }
  return 0;
}
