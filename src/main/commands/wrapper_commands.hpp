// Commands whose whole work is done by their wrapper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "main/commands/invoke.hpp"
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

// Pasting as plain text is done by the interface itself; the command only
// needs to be callable from a window and changes nothing.
void paste_as_plain_text(WindowHandle& window);

// The clock offset exists only in development builds.
Status debug_set_clock_offset();

}  // namespace parvel::commands
