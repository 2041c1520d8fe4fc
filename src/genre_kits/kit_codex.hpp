// A kit's "codex.md" (the sheets from which the writer makes codex entries,
// with their sections and fields) and its outline files (the beats of a story
// structure that become placeholder chapters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::genre_kits {

struct KitCodexField {
  std::string label;
  std::string field_type;            // "text", "textarea" or "dropdown"
  std::vector<std::string> options;  // a dropdown's choices
  std::string help;
  bool operator==(const KitCodexField&) const = default;
};

struct KitCodexTemplateSection {
  std::string title;
  std::vector<KitCodexField> fields;
  bool operator==(const KitCodexTemplateSection&) const = default;
};

struct KitCodexTemplate {
  std::string name;
  std::vector<KitCodexTemplateSection> sections;
  bool operator==(const KitCodexTemplate&) const = default;
};

struct KitCodex {
  std::vector<KitCodexTemplate> templates;
  std::string intro;
};

// The templates of "codex.md" in file order and its intro. Errors:
// "<template>: field before any section", "<template>: \"<field>\" has no
// type", "<template>: field type \"<type>\"".
Result<KitCodex> parse_kit_codex(std::string_view text);

struct KitBeat {
  std::string name;
  std::string label;
  std::string position;
  std::string synopsis;
  std::string notes;
  std::optional<std::string> part;
  uint64_t chapters = 1;
  bool operator==(const KitBeat&) const = default;
};

struct KitOutline {
  std::string intro;
  std::vector<KitBeat> beats;
};

// The beats of an outline file. Every beat needs a Label, a Synopsis and
// Notes; unknown field keys and unreadable chapter counts fail.
Result<KitOutline> parse_kit_outline(std::string_view text);

}  // namespace parvel::genre_kits
