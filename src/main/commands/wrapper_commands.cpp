#include "main/commands/wrapper_commands.hpp"

#include "db/counting.hpp"
#include "fonts/font_cache.hpp"
#include "platform/paths.hpp"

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

std::vector<uint64_t> count_documents(AppState& state, const std::vector<std::string>& contents) {
  // The setting travels with the open project's connection; the lock is held
  // only to read it. Footnotes count unless the project says otherwise.
  bool count_footnotes = true;
  if (auto db = state.db.lock(); db.ok() && (*db)->has_connection()) count_footnotes = (*db)->conn().count_footnotes();
  std::vector<uint64_t> words;
  words.reserve(contents.size());
  for (const std::string& content : contents) {
    int64_t n = db::count_document_content(content, count_footnotes).words;
    words.push_back(n > 0 ? static_cast<uint64_t>(n) : 0);
  }
  return words;
}

Result<std::string> get_fonts_dir(AppState& state) {
  if (!state.fonts) return Err("The font cache is not loaded");
  return platform::path_to_text_lossy(state.fonts->fonts_dir);
}

paper::PaperSize default_paper_size() { return paper::default_paper_size(); }

void paste_as_plain_text(WindowHandle& window) { (void)window; }

Status debug_set_clock_offset() { return Err("not available in a release build"); }

}  // namespace parvel::commands
