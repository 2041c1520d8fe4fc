// Commands whose whole work is done by their wrapper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "main/commands/invoke.hpp"
#include "main/commands/arg_types.hpp"
#include "main/state.hpp"
#include "paper/paper_size.hpp"
#include "platform/result.hpp"

namespace parvel::commands {

// Paper thickness in inches per page used when the caller gives none: the
// float nearest to 0.002252 (black ink on white paper).
inline constexpr float kDefaultPaperThickness = 0.002252f;

// Spine width in inches: the page count (as a float) times the thickness, in
// single precision, with no rounding or clamping.
float calculate_spine_width_cmd(uint32_t page_count, std::optional<float> paper_thickness);

// Words and characters of a plain text: {"words": n, "chars": n}.
json::Value count_words(const std::string& text);

// Word counts of stored document contents, in list order, with the open
// project's footnote setting.
std::vector<uint64_t> count_documents(AppState& state, const std::vector<std::string>& contents);

// The folder the built-in font files were loaded from at start-up.
Result<std::string> get_fonts_dir(AppState& state);

// "letter" or "a4", from the user's regional paper setting.
paper::PaperSize default_paper_size();

// Pasting as plain text is done by the interface itself; the command only
// needs to be callable from a window and changes nothing.
void paste_as_plain_text(WindowHandle& window);

// The clock offset exists only in development builds.
Status debug_set_clock_offset();

// A paper size is written as its name.
template <>
struct ReplyType<paper::PaperSize> {
  static std::string word() { return "`PaperSize`"; }
  static void write(std::string& out, paper::PaperSize size) { out += json::to_string(paper::paper_size_to_json(size)); }
};

}  // namespace parvel::commands
