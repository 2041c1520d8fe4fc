#include "genre_kits/kit_codex.hpp"

#include <charconv>

#include "genre_kits/kit_text.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::genre_kits {

namespace uni = tiptap::uni;

Result<KitCodex> parse_kit_codex(std::string_view text) {
  const KitSections split = split_kit_sections(text, "## Template:");
  KitCodex out;
  out.intro = std::string(uni::trim(split_kit_title(split.preamble).body));
  for (const KitSection& section : split.sections) {
    KitCodexTemplate t{section.heading, {}};
    for (std::string_view line : kit_lines(section.body)) {
      if (line.size() >= 12 && line.starts_with("### Section:")) {
        t.sections.push_back({std::string(uni::trim(line.substr(12))), {}});
        continue;
      }
      if (line.starts_with("- ")) {
        if (t.sections.empty()) return Err(t.name + ": field before any section");
        const std::string_view rest = line.substr(2);
        const size_t bar = rest.find('|');
        if (bar == std::string_view::npos) return Err(t.name + ": " + in_quotes(rest) + " has no type");
        KitCodexField field;
        field.label = std::string(uni::trim(rest.substr(0, bar)));
        const std::string_view type = uni::trim(rest.substr(bar + 1));
        if (const size_t colon = type.find(':'); colon != std::string_view::npos && type.substr(0, colon) == "dropdown") {
          field.field_type = "dropdown";
          field.options = split_kit_list(type.substr(colon + 1));
        } else {
          field.field_type = std::string(type);
        }
        if (field.field_type != "text" && field.field_type != "textarea" && field.field_type != "dropdown")
          return Err(t.name + ": field type " + in_quotes(field.field_type));
        t.sections.back().fields.push_back(std::move(field));
        continue;
      }
      const std::string_view lead = uni::trim_start(line);
      if (lead.starts_with("> ") && !t.sections.empty() && !t.sections.back().fields.empty()) {
        std::string& help = t.sections.back().fields.back().help;
        if (!help.empty()) help += ' ';
        help += uni::trim(lead.substr(2));
      }
    }
    out.templates.push_back(std::move(t));
  }
  return out;
}

namespace {

// The first run of ASCII digits, as an unsigned 64-bit number.
std::optional<uint64_t> first_number(std::string_view s) {
  const size_t start = s.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = start;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  uint64_t v = 0;
  const auto res = std::from_chars(s.data() + start, s.data() + end, v);
  if (res.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

Result<KitOutline> parse_kit_outline(std::string_view text) {
  KitOutline out;
  std::optional<std::string> part;
  std::optional<std::string> last_key;
  bool intro = true;
  for (std::string_view line : kit_lines(text)) {
    if (line.starts_with("# ")) continue;
    if (line.size() >= 8 && line.starts_with("## Part:")) {
      part = std::string(uni::trim(line.substr(8)));
      last_key.reset();
      intro = false;
      continue;
    }
    if (line.starts_with("### ")) {
      KitBeat beat;
      beat.name = std::string(uni::trim(line.substr(4)));
      beat.part = part;
      out.beats.push_back(std::move(beat));
      last_key.reset();
      intro = false;
      continue;
    }
    if (intro) {
      (out.intro += line) += '\n';
      continue;
    }
    if (out.beats.empty()) continue;
    KitBeat& beat = out.beats.back();
    if (const size_t colon = line.find(':', 2); line.starts_with("- ") && colon != std::string_view::npos) {
      const std::string key(uni::trim(line.substr(2, colon - 2)));
      const std::string value(uni::trim(line.substr(colon + 1)));
      if (key == "Label") {
        beat.label = value;
      } else if (key == "Position") {
        beat.position = value;
      } else if (key == "Synopsis") {
        beat.synopsis = value;
      } else if (key == "Notes") {
        beat.notes = value;
      } else if (key == "Chapters") {
        auto n = first_number(value);
        if (!n) return Err(beat.name + ": Chapters: " + value);
        beat.chapters = *n;
      } else if (key == "Outside parts") {
        beat.part.reset();
      } else {
        return Err(beat.name + ": unknown outline field " + in_quotes(key));
      }
      last_key = key;
      continue;
    }
    if (last_key == "Notes") {
      std::string_view rest = line;
      if (rest.starts_with("  ")) rest.remove_prefix(2);
      (beat.notes += rest) += '\n';
    } else if (last_key == "Synopsis") {
      const std::string_view trimmed = uni::trim(line);
      if (!trimmed.empty()) (beat.synopsis += ' ') += trimmed;
    }
  }
  for (KitBeat& beat : out.beats) beat.notes = std::string(uni::trim(beat.notes));
  for (const KitBeat& beat : out.beats) {
    if (beat.label.empty() || beat.synopsis.empty() || beat.notes.empty())
      return Err("beat " + in_quotes(beat.name) + " needs a Label, a Synopsis and Notes");
  }
  out.intro = std::string(uni::trim(out.intro));
  return out;
}

}  // namespace parvel::genre_kits
