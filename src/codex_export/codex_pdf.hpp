// The codex as a typeset PDF: Typst markup from a fixed head (page, colours
// and a few layout definitions), an optional cover and contents page, and one
// designed sheet per entry; compiled with the shared fonts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codex_export/codex_common.hpp"
#include "platform/result.hpp"

namespace parvel::typst_engine {
class FontCacheView;
}

namespace parvel::codex_export {

// "(" then each text as an escaped string followed by ", ", then ")".
std::string typst_string_array(const std::vector<std::string>& texts);

// The first letters of the first and (with two words or more) the last word,
// upper-cased; "·" for a blank name.
std::string sheet_initials(std::string_view name);

// The whole markup. Looks pictures up (their files must exist) on this thread.
std::string write_codex_pdf(const CodexBook& book);

// The markup compiled with the shared fonts alone; the PDF bytes or the
// engine's error text. Lookups and the world are made on the calling thread.
Result<std::string> compile_codex_pdf(const CodexBook& book, std::shared_ptr<typst_engine::FontCacheView> fonts);

}  // namespace parvel::codex_export
