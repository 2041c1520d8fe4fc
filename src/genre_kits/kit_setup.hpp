// A kit's "setup.md": the labels, statuses, outliner columns, timeline
// plotlines, codex sections and word target a project made from the kit
// starts with, read for one variant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::genre_kits {

struct KitLabel {
  std::string name;
  std::string colour;
  bool operator==(const KitLabel&) const = default;
};

struct KitColumn {
  std::string name;
  std::string field_type;  // "text", "date" or "dropdown"
  std::vector<std::string> options;
  bool operator==(const KitColumn&) const = default;
};

struct KitPlotline {
  std::string name;
  std::string colour;
  bool operator==(const KitPlotline&) const = default;
};

struct KitCodexSection {
  std::string name;
  std::string icon;
  bool operator==(const KitCodexSection&) const = default;
};

struct KitSetup {
  std::vector<KitLabel> labels;
  std::vector<std::string> statuses;
  std::vector<KitColumn> columns;
  std::vector<KitPlotline> plotlines;
  std::vector<KitCodexSection> codex_sections;
  int64_t word_target = 0;
  bool operator==(const KitSetup&) const = default;
};

// The setup for the variant with this key. A malformed line fails with its
// own message ("label \"x\"", "column \"n\": type \"t\"", ...); a setup
// without labels, statuses or a word target fails with "setup.md needs
// Labels, Statuses and a Word target".
Result<KitSetup> parse_kit_setup(std::string_view text, std::string_view variant_key);

}  // namespace parvel::genre_kits
