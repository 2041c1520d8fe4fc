// The sample book's fixed content, compiled into the program: the binder
// (Draft, Notes, Trash), the research material, the codex, the timeline and
// the book-style presets. Every text here is written for this sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace parvel::seed_demo {

using Paragraphs = std::vector<std::string_view>;

struct DemoScene {
  std::string_view title;
  Paragraphs paragraphs;
};

// A chapter has paragraphs of its own or scenes, never both.
struct DemoChapter {
  std::string_view title;
  Paragraphs paragraphs;
  std::vector<DemoScene> scenes;
};

struct DemoPart {
  std::string_view title;
  std::vector<DemoChapter> chapters;
};

// A note of the Notes folder; the trash items use it too.
struct DemoNote {
  std::string_view title;
  Paragraphs paragraphs;
};

struct DemoTrashItem {
  std::string_view doc_type;
  DemoNote note;
};

struct DemoWebPage {
  std::string_view title;
  std::string_view url;
  std::string_view html;  // one line, no white space between the elements
};

enum class ResearchFolder { History, World };

struct DemoResearchPdf {
  std::string_view title;
  ResearchFolder folder;
  Paragraphs paragraphs;
};

struct DemoCodexField {
  std::string_view label;
  std::string_view field_type;  // "text", "textarea" or "dropdown"
  std::string_view value;
};

struct DemoCodexSection {
  std::string_view title;
  std::vector<DemoCodexField> fields;
};

struct DemoCodexEntry {
  std::string_view entry_type;
  std::string_view name;
  std::vector<std::string_view> aliases;
  std::vector<DemoCodexSection> sections;
};

struct DemoPlotline {
  std::string_view name;
  std::string_view colour;
  std::optional<std::string_view> codex_entry;
};

struct DemoEvent {
  std::string_view title;
  std::optional<size_t> plotline;  // index into the plotline table
  double sort_key = 0;
  std::optional<double> end_sort_key;
  std::optional<std::string_view> document;
  std::vector<std::string_view> linked_entries;
  std::string_view description;
};

struct DemoMarker {
  std::string_view label;
  double start_key = 0;
  double end_key = 0;
  std::string_view colour;
};

struct DemoPreset {
  std::string_view name;
  std::string_view text;
  std::string_view bg;
  std::string_view heading;
  std::string_view accent;
  uint8_t sink_pct = 0;
};

const std::vector<DemoPart>& demo_draft();
const std::vector<DemoNote>& demo_notes();
// In the order they are stored and trashed: the chapter, the note, the scene.
const std::vector<DemoTrashItem>& demo_trash();
const std::vector<DemoWebPage>& demo_web_pages();
const std::vector<DemoResearchPdf>& demo_research_pdfs();
const std::vector<DemoCodexEntry>& demo_codex();
const std::vector<DemoPlotline>& demo_plotlines();
const std::vector<DemoEvent>& demo_events();
const std::vector<DemoMarker>& demo_markers();
const std::vector<DemoPreset>& demo_presets();

}  // namespace parvel::seed_demo
