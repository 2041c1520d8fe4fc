// A kit's codex sheets: the templates from which the writer makes codex
// entries, with their sections and fields.
#pragma once

#include <string>
#include <vector>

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

}  // namespace parvel::genre_kits
