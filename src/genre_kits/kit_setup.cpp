/*
 * Reads setup.md into a KitSetup for one variant. parse_kit_setup cuts the text at its "## "
 * headings and takes each line alone: it strips the bullet and the variant filter, drops lines
 * meant for other variants, and lets the heading decide how the rest is read. Lines under unknown
 * headings are ignored, while a bad pair or column type ends the parse with an error. The required
 * values are checked once at the end, after filtering, so each variant must be left with its own
 * full set.
 */
#include "genre_kits/kit_setup.hpp"

#include <charconv>
#include <optional>

#include "genre_kits/kit_text.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::genre_kits {

namespace uni = tiptap::uni;

namespace {

// A whole signed decimal integer: optional "+" or "-", then digits only.
std::optional<int64_t> whole_integer(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (digits.starts_with('+') || digits.starts_with('-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Also refuses a second sign: "+-5" leaves "-5" here, which from_chars below would accept.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  // Read with the sign so that the smallest value fits.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for 64 bits gives none, like text that is no number.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

Result<KitColumn> read_column(const std::string& name, const std::string& type) {
  // "dropdown: Yes, No" gives a dropdown with the options "Yes" and "No"; a bare "dropdown" has no
  // options. A colon after any other type falls through to the error.
  if (const size_t colon = type.find(':'); colon != std::string::npos && type.substr(0, colon) == "dropdown")
    return KitColumn{name, "dropdown", split_kit_list(std::string_view(type).substr(colon + 1))};
  if (type == "text" || type == "date" || type == "dropdown") return KitColumn{name, type, {}};
  return Err("column " + in_quotes(name) + ": type " + in_quotes(type));
}

}  // namespace

Result<KitSetup> parse_kit_setup(std::string_view text, std::string_view variant_key) {
  KitSetup setup;
  for (const KitSection& section : split_kit_sections(text, "## ").sections) {
    const std::string& heading = section.heading;
    for (std::string_view raw : kit_lines(section.body)) {
      std::string_view line = uni::trim(raw);
      const bool bullet = line.size() >= 2 && line.starts_with("- ");
      if (bullet) line.remove_prefix(2);
      const KitItem item = parse_kit_item(line);
      if (!kit_item_applies(item, variant_key)) continue;
      const std::string& t = item.text;
      if (heading == "Word target") {
        // The target may stand with or without a bullet. Lines that are not a whole number, such
        // as "80,000", are passed over, and the last number that applies wins.
        if (auto v = whole_integer(t)) setup.word_target = *v;
        continue;
      }
      // Under the other headings only bullets count, so explanatory text can stand between them.
      if (!bullet) continue;
      if (heading == "Labels") {
        auto pair = split_kit_pair(t);
        if (!pair) return Err("label " + in_quotes(t));
        setup.labels.push_back({pair->first, pair->second});
      } else if (heading == "Statuses") {
        // A later line replaces the whole list, whereas labels, columns, plotlines and codex
        // sections add up line by line.
        setup.statuses = split_kit_list(t);
      } else if (heading == "Codex sections") {
        auto pair = split_kit_pair(t);
        if (!pair) return Err("Codex section " + in_quotes(t));
        std::string icon = pair->second;
        // "Places | icon: map" and "Places | map" both give the icon "map".
        if (icon.starts_with("icon:")) icon = std::string(uni::trim(std::string_view(icon).substr(5)));
        setup.codex_sections.push_back({pair->first, std::move(icon)});
      } else if (heading == "Outliner columns") {
        auto pair = split_kit_pair(t);
        if (!pair) return Err("column " + in_quotes(t));
        auto column = read_column(pair->first, pair->second);
        if (!column.ok()) return Err(column.error());
        setup.columns.push_back(std::move(*column));
      } else if (heading == "Timeline plotlines") {
        auto pair = split_kit_pair(t);
        if (!pair) return Err("plotline " + in_quotes(t));
        setup.plotlines.push_back({pair->first, pair->second});
      }
    }
  }
  if (setup.labels.empty() || setup.statuses.empty() || setup.word_target == 0)
    return Err("setup.md needs Labels, Statuses and a Word target");
  return setup;
}

}  // namespace parvel::genre_kits
