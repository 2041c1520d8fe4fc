/*
 * Turns kit Markdown into stored document JSON and composes the guidance texts that go with it.
 * Full conversion runs in a fixed order: a line pre-pass rewrites tables and task boxes as list
 * lines, the Markdown importer makes nodes, headings are turned into subheadings, and the result
 * is serialised. Text that needs no pre-pass can enter at the importer step. The remaining
 * functions work on plain strings: the beat note, for example, chains a strict number reader, a
 * rounding step and digit grouping. Nothing here keeps state between calls.
 */
#include "genre_kits/kit_helpers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "db/clock.hpp"
#include "db/new_document.hpp"
#include "genre_kits/kit_text.hpp"
#include "ingest/import_records.hpp"
#include "ingest/markdown_import.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::genre_kits {

namespace uni = tiptap::uni;

db::Document new_kit_document(std::string parent_id, std::string name, std::string doc_type, std::string content,
                              int32_t position) {
  return db::new_document(std::move(parent_id), std::move(name), std::move(doc_type), std::move(content), position);
}

std::string empty_paragraph_doc_json() { return R"({"type":"doc","content":[{"type":"paragraph"}]})"; }

namespace {

// Cut at every "|", each piece trimmed.
std::vector<std::string_view> split_bars(std::string_view s) {
  // The result has at least one piece: an empty string gives one empty piece, and "a||b" gives
  // "a", "" and "b". Keeping the empty pieces lets a cell's index match its header's index.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t bar = s.find('|', start);
    out.push_back(uni::trim(s.substr(start, bar == std::string_view::npos ? s.npos : bar - start)));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// A row trimmed, with every "|" at its start and end taken off, cut into cells.
std::vector<std::string_view> table_cells(std::string_view line) {
  std::string_view s = uni::trim(line);
  while (!s.empty() && s.front() == '|') s.remove_prefix(1);
  while (!s.empty() && s.back() == '|') s.remove_suffix(1);
  return split_bars(s);
}

// A cell must hold at least one character and nothing but colons and dashes, so "|:--|--:|" passes
// while a row with a blank cell, or a bare "|", does not.
bool is_separator_row(std::string_view line) {
  for (std::string_view piece : table_cells(line)) {
    if (piece.empty()) return false;
    for (char c : piece)
      if (c != ':' && c != '-') return false;
  }
  return true;
}

bool starts_table_row(std::string_view line) { return uni::trim_start(line).starts_with('|'); }

// With the header "Beat | Where | Job", the row "Hook | 0-1% | Grab." becomes "- **Hook**. Where:
// 0-1%. Job: Grab." A first cell that already opens with "**" is not wrapped again. Full stops at
// the end of the other cells come off because this function adds its own between and after them.
std::string table_bullet(const std::vector<std::string_view>& header, const std::vector<std::string_view>& row) {
  const std::string_view first = row.empty() ? std::string_view() : row[0];
  std::string line = "- ";
  if (first.size() > 1 && first.starts_with("**"))
    line += first;
  else
    (line += "**") += std::string(first) + "**";
  std::vector<std::string> rest;
  for (size_t i = 1; i < row.size(); ++i) {
    std::string_view cell = row[i];
    // A blank cell adds nothing, but i still moves past it, so later cells keep their own headers.
    if (cell.empty()) continue;
    while (!cell.empty() && cell.back() == '.') cell.remove_suffix(1);
    // Cells beyond the header's width, or under an empty header, go in without a "Header: " lead.
    if (i < header.size() && !header[i].empty())
      rest.push_back(std::string(header[i]) + ": " + std::string(cell));
    else
      rest.emplace_back(cell);
  }
  if (rest.empty()) return line;
  line += ". ";
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) line += ". ";
    line += rest[i];
  }
  return line + ".";
}

}  // namespace

std::string kit_text_prepass(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // A line that opens with a bar counts as a table header only when a separator row stands
    // directly beneath it; otherwise it is passed on as ordinary text.
    if (starts_table_row(line) && i + 1 < lines.size() && is_separator_row(lines[i + 1])) {
      const std::vector<std::string_view> header = table_cells(line);
      // Skips the header and the separator, leaving i on the first data row.
      i += 2;
      for (; i < lines.size() && starts_table_row(lines[i]); ++i) (out += table_bullet(header, table_cells(lines[i]))) += '\n';
      out += '\n';
      // The inner loop stops on the first line after the table, and the outer loop's ++i would
      // jump over it without this step back.
      --i;
      continue;
    }
    const std::string_view body = uni::trim_start(line);
    // Ticked and open boxes both come out as an open box, so the tick is not kept. The marker is
    // six characters long, which is what substr(6) removes, and the line's indentation is copied
    // first so that nested items stay nested.
    if (body.starts_with("- [ ] ") || body.starts_with("- [x] ")) {
      out += line.substr(0, line.size() - body.size());
      out += "- \u2610 ";
      out += body.substr(6);
      out += '\n';
      continue;
    }
    (out += line) += '\n';
  }
  return out;
}

std::string kit_text_to_doc_json(std::string_view text) { return kit_markdown_to_doc_json(kit_text_prepass(text)); }

std::string kit_markdown_to_doc_json(std::string_view text) {
  ingest::MarkdownImportContext ctx;
  tiptap::TiptapDoc doc;
  // The headings can only be changed once the importer has produced nodes, so this call has to
  // come before the next one.
  doc.content = ingest::markdown_to_doc(text, ctx);
  ingest::headings_to_subheadings(doc.content);
  return tiptap::doc_json_from_nodes(doc);
}

std::string strip_html_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t open = text.find("<!--", pos);
    if (open == std::string_view::npos) {
      out += text.substr(pos);
      return out;
    }
    out += text.substr(pos, open - pos);
    const size_t close = text.find("-->", open);
    if (close == std::string_view::npos) return out;
    pos = close + 3;
  }
}

namespace {

// A run of ASCII digits followed directly by the line's first ". ".
bool starts_numbered_item(std::string_view s) {
  // Only the first ". " is looked at: "12. Open the file" passes with the dot at index 2, while
  // "Step 1. Open" fails on its first letter.
  const size_t dot = s.find(". ");
  if (dot == std::string_view::npos || dot == 0) return false;
  for (size_t i = 0; i < dot; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

// "- one", "  two", an empty line and "three" become "- one two", an empty line and "three". A
// blank line ends the current item and is kept as an empty one, so paragraphs remain apart.
std::string unwrap_kit_lines(std::string_view text) {
  std::vector<std::string> items;
  bool new_item = true;
  for (std::string_view line : kit_lines(text)) {
    if (uni::trim(line).empty()) {
      items.emplace_back();
      new_item = true;
      continue;
    }
    const std::string_view lead = uni::trim_start(line);
    if (new_item || items.empty() || lead.starts_with("- ") || lead.starts_with("* ") ||
        starts_numbered_item(lead)) {
      // Only the end is trimmed here, because the indentation in front of a nested list item
      // carries its level. Continuation lines are trimmed on both sides and joined with one blank.
      items.emplace_back(uni::trim_end(line));
      new_item = false;
      continue;
    }
    (items.back() += ' ') += uni::trim(line);
  }
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += items[i];
  }
  return std::string(uni::trim(joined));
}

namespace {

// A decimal number in the standard text form: optional sign, digits with an
// optional fraction, optional exponent.
std::optional<double> read_decimal(std::string_view s) {
  // The whole string is checked by hand before from_chars sees it, since from_chars would also
  // take "inf" and "nan", and would stop quietly after the "12" of "12abc".
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string_view body = s;
  // from_chars does not accept a leading plus sign.
  if (body.starts_with('+')) body.remove_prefix(1);
  double v = 0;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  // from_chars leaves v untouched in this case, so the value is set by hand: "1e999" becomes
  // infinity and "1e-999" becomes zero, each with the sign of the text.
  if (res.ec == std::errc::result_out_of_range) {
    // Too large is infinite, too small is zero, as a decimal reader rounds.
    const bool tiny = body.find("e-") != body.npos || body.find("E-") != body.npos;
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (body.starts_with('-')) v = -v;
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return v;
}

// v percent of the target, in whole steps of 500 words (halves away from zero);
// out-of-range results saturate.
int64_t words_at(double v, int64_t target) {
  // For 12 percent of 80,000 the division gives 19.2 steps, which rounds to 19 and so to 9,500
  // words.
  const double steps = std::round(v * static_cast<double>(target) / 100.0 / 500.0) * 500.0;
  if (std::isnan(steps)) return 0;
  // The limits are tested before the cast, because casting a double outside the int64_t range is
  // undefined behaviour. The literal rounds up to 2^63 as a double, hence ">=".
  if (steps >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (steps <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(steps);
}

}  // namespace

// "around 10-12% (end of act one)" with a target of 80,000 is cut down to "10-12" and yields
// "about 8,000 to 9,500 words in". The position is quoted in full in the result, including the
// parts that were cut off for reading the numbers.
std::string beat_position_note(std::string_view position, int64_t word_target) {
  const std::string fallback = "Where it falls: " + std::string(position) + ".";
  std::string_view s = position.substr(0, position.find('('));
  s = uni::trim(s);
  if (s.size() >= 7 && s.starts_with("around ")) s.remove_prefix(7);
  if (!s.ends_with('%')) return fallback;
  s.remove_suffix(1);
  // Without a dash both ends hold the same text, which later selects the single-point phrase. Only
  // the ASCII hyphen separates a range; with another dash the number fails to parse and the
  // fallback is returned.
  std::string_view low_text = s, high_text = s;
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    low_text = s.substr(0, dash);
    high_text = s.substr(dash + 1);
  }
  const auto low = read_decimal(uni::trim(low_text));
  const auto high = read_decimal(uni::trim(high_text));
  if (!low || !high || word_target <= 0) return fallback;
  std::string phrase;
  // A range from zero reads better as a length: "0-1%" of 80,000 is 1.6 steps, rounded to 2, so
  // "the first 1,000 words".
  if (*low == 0)
    phrase = "the first " + group_thousands(words_at(*high, word_target)) + " words";
  else if (*low == *high)
    phrase = "about " + group_thousands(words_at(*low, word_target)) + " words in";
  else
    phrase = "about " + group_thousands(words_at(*low, word_target)) + " to " +
             group_thousands(words_at(*high, word_target)) + " words in";
  return "Where it falls: " + std::string(position) + " of the book, " + phrase + " (of a " +
         group_thousands(word_target) + "-word draft). A guide, not a rule.";
}

std::string group_thousands(int64_t n) {
  // The negation is done in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart, and negating it as signed would overflow.
  const uint64_t magnitude = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the number of digits still to come is a multiple of three: in 12500
    // that is at i = 2, giving "12,500".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Templates become second-level headings, their sections third-level ones and their fields
// bullets, in the order given. An empty intro is left out together with its blank line.
std::string codex_sheets_help_text(std::string_view intro, const std::vector<KitCodexTemplate>& templates) {
  std::string out;
  if (!intro.empty()) (out += intro) += "\n\n";
  out += "Make a new entry from one of these sheets with the + beside any Codex section.\n\n";
  for (const auto& t : templates) {
    out += "## " + t.name + "\n\n";
    for (const auto& section : t.sections) {
      out += "### " + section.title + "\n\n";
      for (const auto& f : section.fields) {
        if (f.help.empty())
          out += "- **" + f.label + "**\n";
        else
          out += "- **" + f.label + "**: " + f.help + "\n";
      }
      out += '\n';
    }
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> find_title_by_name(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& p : pairs)
    if (p.second == name) return p;
  return std::nullopt;
}

}  // namespace parvel::genre_kits
