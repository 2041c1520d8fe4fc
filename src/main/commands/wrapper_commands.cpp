#include "main/commands/wrapper_commands.hpp"

#include "db/counting.hpp"

namespace parvel::commands {

float calculate_spine_width_cmd(uint32_t page_count, std::optional<float> paper_thickness) {
  float thickness = paper_thickness.value_or(kDefaultPaperThickness);
  // Counts above 2^24 lose their lowest digits, as a float does.
  return static_cast<float>(page_count) * thickness;
}

json::Value count_words(const std::string& text) {
  db::TextCounts counts = db::count_words_in_text(text);
  json::Object o;
  o.push_unique("words", json::Value(static_cast<long long>(counts.words)));
  o.push_unique("chars", json::Value(static_cast<long long>(counts.chars)));
  return json::Value(std::move(o));
}

void paste_as_plain_text(WindowHandle& window) { (void)window; }

Status debug_set_clock_offset() { return Err("not available in a release build"); }

}  // namespace parvel::commands
