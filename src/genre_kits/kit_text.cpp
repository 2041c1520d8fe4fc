/*
 * Holds the table of kits and the small readers that the other kit sources are parsed with. A file
 * enters through read_kit_text, kit_lines cuts it up, and the section and title splitters build on
 * those lines; items, lists and pairs are then read from single lines. kit_lines returns views
 * into the caller's text, whereas the other readers return copies.
 */
#include "genre_kits/kit_text.hpp"

#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::genre_kits {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;

// Built on the first call and shared afterwards. The outline keys "literary" and "memoir" are also
// the file name endings kit_note_files filters by, so the two must be changed together.
const std::vector<GenreKit>& kit_table() {
  static const std::vector<GenreKit> kits = {
      {"romance", "Romance", {{"outline", "outline.md", "Romance Outline"}}},
      {"fantasy", "Fantasy", {{"outline", "outline.md", "Fantasy Outline"}}},
      {"thriller", "Thriller", {{"outline", "outline.md", "Thriller Outline"}}},
      {"mystery", "Mystery", {{"outline", "outline.md", "Mystery Outline"}}},
      {"literary-memoir",
       "Literary & Memoir",
       {{"literary", "outline-literary.md", "Literary Novel Outline"}, {"memoir", "outline-memoir.md", "Memoir Outline"}}},
      {"non-fiction", "Non-Fiction", {{"outline", "outline.md", "Non-Fiction Outline"}}},
  };
  return kits;
}

// The "literary-memoir" kit gives three variants (literary, memoir, bring), the others two each.
std::vector<KitVariant> kit_variants(const GenreKit& kit, const fs::path& kit_folder) {
  const std::string name(kit.name);
  std::vector<KitVariant> out;
  for (const auto& o : kit.outlines) {
    out.push_back({std::string(o.title),
                   "The " + name +
                       " kit, ready to start writing: placeholder chapters in beat order with guidance on every card, "
                       "genre Codex sheets, front and back matter, and the kit's design.",
                   kit_folder / o.file, std::string(o.key)});
  }
  out.push_back({name + ": Bring Your Manuscript",
                 "The " + name +
                     " kit for a book you've already started: the same setup, notes, Codex sheets, front and back "
                     "matter and design, with no placeholder chapters. Import your manuscript into it.",
                 std::nullopt, std::string(kBringVariantKey)});
  return out;
}

Result<std::string> read_kit_text(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes.ok()) return Err(platform::path_to_text_lossy(path) + ": " + bytes.error());
  if (!platform::is_valid_utf8(*bytes)) {
    return Err(platform::path_to_text_lossy(path) + ": stream did not contain valid UTF-8");
  }
  std::string out;
  out.reserve(bytes->size());
  const std::string& in = *bytes;
  for (size_t i = 0; i < in.size(); ++i) {
    // Only the CR is skipped; the LF is copied on the next turn, so "a\r\nb" becomes "a\nb". A CR
    // at the very end of the file has no LF after it and stays.
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    out.push_back(in[i]);
  }
  return out;
}

// The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "" and "b": an LF at
// the end opens no further line, and an empty text has no lines.
std::vector<std::string_view> kit_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

KitSections split_kit_sections(std::string_view text, std::string_view prefix) {
  KitSections out;
  for (std::string_view line : kit_lines(text)) {
    // With the prefix "## ", a "### " line is no heading, since its third byte is "#" and not a
    // blank; it goes into the body.
    if (line.starts_with(prefix)) {
      out.sections.push_back({std::string(uni::trim(line.substr(prefix.size()))), {}});
      continue;
    }
    // Lines before the first heading have no section yet and go to the preamble.
    std::string& body = out.sections.empty() ? out.preamble : out.sections.back().body;
    body.append(line);
    body.push_back('\n');
  }
  return out;
}

KitTitled split_kit_title(std::string_view text) {
  KitTitled out;
  bool found = false;
  for (std::string_view line : kit_lines(text)) {
    // Once the title is found, later "# " lines and blank lines are copied to the body as they
    // are.
    if (!found) {
      if (uni::trim(line).empty()) continue;
      if (line.starts_with("# ")) {
        out.title = std::string(uni::trim(line.substr(2)));
        found = true;
        continue;
      }
    }
    out.body.append(line);
    out.body.push_back('\n');
  }
  return out;
}

KitItem parse_kit_item(std::string_view line) {
  const std::string_view s = uni::trim_end(line);
  const size_t open = s.rfind('{');
  // "Act One {literary, memoir}" gives the text "Act One" and two keys. An empty "{}" gives a list
  // with one empty key, which is not the same as no filter: it matches none of the table's
  // variants.
  if (s.ends_with('}') && open != std::string_view::npos) {
    std::vector<std::string> keys = split_kit_list(s.substr(open + 1, s.size() - open - 2));
    return {std::string(uni::trim_end(s.substr(0, open))), std::move(keys)};
  }
  return {std::string(s), std::nullopt};
}

std::vector<std::string> split_kit_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // The last piece is added before the return, so the result is never empty: "a,,b" gives three
    // pieces and an empty text gives one empty piece.
    out.emplace_back(uni::trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// The bring variant gets no special treatment: a filtered item reaches it only when the list names
// "bring".
bool kit_item_applies(const KitItem& item, std::string_view variant_key) {
  if (!item.variants) return true;
  for (const auto& k : *item.variants)
    if (k == variant_key) return true;
  return false;
}

std::optional<std::pair<std::string, std::string>> split_kit_pair(std::string_view line) {
  // Only the first bar divides, so "Tone | light | dark" gives "Tone" and "light | dark". Either
  // half may be empty.
  const size_t bar = line.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(uni::trim(line.substr(0, bar))), std::string(uni::trim(line.substr(bar + 1)))};
}

}  // namespace parvel::genre_kits
