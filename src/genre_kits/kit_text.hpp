// What every genre-kit source file is read with: the kit table with its
// variants, the reading of a file as text, the line rule, sections, titles,
// items with their variant filters, and "a | b" pairs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace parvel::genre_kits {

// ---- The kits ----

struct KitOutlineFile {
  std::string_view key;
  std::string_view file;  // inside the kit folder
  std::string_view title;
};

struct GenreKit {
  std::string_view slug;  // the kit's folder name
  std::string_view name;  // its display name
  std::vector<KitOutlineFile> outlines;
};

// The six kits in build order.
const std::vector<GenreKit>& kit_table();

// One template to build from a kit.
struct KitVariant {
  std::string title;
  std::string description;
  std::optional<std::filesystem::path> outline_path;  // none for the bring variant
  std::string key;
  bool operator==(const KitVariant&) const = default;
};

inline constexpr std::string_view kBringVariantKey = "bring";

// One variant per outline of the kit, then the bring variant.
std::vector<KitVariant> kit_variants(const GenreKit& kit, const std::filesystem::path& kit_folder);

// ---- Reading ----

// The file as UTF-8 text with every CR LF made a single LF (a lone CR stays);
// a failure reads "<path>: <system text>".
Result<std::string> read_kit_text(const std::filesystem::path& path);

// The lines of a text: cut at each LF, a CR right before the LF dropped; a
// remaining non-empty piece after the last LF is a last line.
std::vector<std::string_view> kit_lines(std::string_view text);

struct KitSection {
  std::string heading;  // trimmed
  std::string body;     // its lines, each followed by LF
  bool operator==(const KitSection&) const = default;
};

struct KitSections {
  std::string preamble;
  std::vector<KitSection> sections;
};

// Sections open at lines that begin with `prefix` (exact bytes, first column).
KitSections split_kit_sections(std::string_view text, std::string_view prefix);

struct KitTitled {
  std::string title;  // empty when the text has no "# " line
  std::string body;
};

// The first "# " line is the title; blank lines before it go, other lines
// before and every line after it make the body.
KitTitled split_kit_title(std::string_view text);

// A line with its variant filter ("... {key, key}") taken off.
struct KitItem {
  std::string text;
  std::optional<std::vector<std::string>> variants;
  bool operator==(const KitItem&) const = default;
};

KitItem parse_kit_item(std::string_view line);

// The pieces of a text split at every ",", each trimmed; empty pieces stay.
std::vector<std::string> split_kit_list(std::string_view text);

// Whether an item is meant for the variant with this key: it names no
// variants, or its list holds the key exactly.
bool kit_item_applies(const KitItem& item, std::string_view variant_key);

// The text in straight double quotes, as the kit readers' messages show values.
inline std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The two halves around the first "|", each trimmed; none without a "|".
std::optional<std::pair<std::string, std::string>> split_kit_pair(std::string_view line);

}  // namespace parvel::genre_kits
