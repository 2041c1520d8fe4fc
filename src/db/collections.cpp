/*
 * Turns text, folder listings and JSON arguments into lists for the rest of the program. The text
 * helpers split their input at separators, lines or white space and decode UTF-8 through next_cp,
 * so they agree on what counts as a blank. Results of string_view type point into the text that
 * was passed in and are valid only as long as it is. Folder helpers report names in the order the
 * system lists them and treat an unreadable folder as empty. The command argument readers at the
 * end look a key up, convert it and word the error.
 */
#include "db/collections.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "db/sqlite.hpp"
#include "json/record.hpp"

namespace parvel::db {

namespace {

// Decodes the code point at s[i] and moves i past it; an invalid byte is
// taken as U+FFFD.
uint32_t next_cp(std::string_view s, size_t& i) {
  // Needs i < s.size(). Each path moves i forward by at least one byte, which is what lets the
  // callers' loops end.
  const auto c = static_cast<unsigned char>(s[i]);
  int n = 0;
  uint32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // Two-byte form. Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only begin overlong
    // forms of ASCII.
    n = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3;
    cp = c & 0x07;
  } else {
    // A stray continuation byte or an impossible lead byte is consumed alone.
    ++i;
    return 0xFFFD;
  }
  // i + n is the index of the last byte needed. With two bytes left and n = 2 it equals the size,
  // so the sequence is cut off and only its lead byte is consumed.
  if (i + n >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      // Skips the lead byte only, so that the byte that broke the sequence is decoded afresh: E2
      // 41 gives U+FFFD and then 'A'.
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For C3 A9, cp starts at 3 and becomes (3 << 6) | 0x29
    // = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += n + 1;
  return cp;
}

// Keeps empty pieces, so n separators give n + 1 pieces: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty piece. Callers that don't want those filter them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// Lines split at "\n", a "\r" before it dropped, no line after a final "\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  size_t start = 0;
  // After a final "\n" start equals the size and the loop ends, so "a\n" is one line while "a\n\n"
  // is "a" and an empty line.
  while (start < text.size()) {
    size_t p = text.find('\n', start);
    std::string_view line = p == std::string_view::npos ? text.substr(start)
                                                        : text.substr(start, p - start);
    // Only a "\r" directly before a "\n" is dropped; one at the very end of the text stays in the
    // line.
    if (p != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// Pieces separated by Unicode white space.
std::vector<std::string_view> white_space_pieces(std::string_view s) {
  std::vector<std::string_view> out;
  // start is npos between pieces and otherwise the offset where the current piece began. No empty
  // piece can arise, even from runs of white space.
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t at = i;
    uint32_t cp = next_cp(s, i);
    if (is_unicode_white_space(cp)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// A valid name is returned unchanged. Otherwise each byte that next_cp refuses becomes one U+FFFD
// and decoded characters are copied as they are. The result is for display and matching; use the
// path itself to open the file.
std::string file_name_text(const std::filesystem::path& p) {
  std::string name = p.filename().string();
  if (is_valid_utf8(name)) return name;
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    size_t at = i;
    uint32_t cp = next_cp(name, i);
    if (cp == 0xFFFD && !(name.compare(at, 3, "\xEF\xBF\xBD") == 0))
      out += "\xEF\xBF\xBD";
    else
      out.append(name, at, i - at);
  }
  return out;
}

// Expects a bare file name. "a.tar.md" gives "md", while ".md" and "name" give nothing, since a
// leading dot marks a hidden file and not an extension. Case is kept.
std::string extension_of(const std::string& name) {
  if (name == "." || name == "..") return "";
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

// Every readable entry of a folder, skipping the ones the listing fails on.
template <typename F>
void for_each_entry(const std::filesystem::path& dir, F&& f) {
  // The error_code overloads keep a failing listing from throwing. If the folder cannot be opened,
  // f is not called, so callers see the same as for an empty folder.
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return;
  while (it != end) {
    f(*it);
    it.increment(ec);
    // An error while advancing ends the walk; what f has already received stands.
    if (ec) break;
  }
}

bool starts_with_copyright(std::string_view line) {
  return trim_unicode(line).substr(0, 12) == "Copyright \xC2\xA9";
}

}  // namespace

// Blankness is tested on a trimmed copy of the view, but the line is returned with its
// indentation.
std::vector<std::string_view> collect_nonblank_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : lines_of(text))
    if (!trim_unicode(line).empty()) out.push_back(line);
  return out;
}

// Follows the Unicode White_Space property. Zero-width characters such as U+200B and U+FEFF do not
// belong to it and so are not trimmed.
bool is_unicode_white_space(uint32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    // Decodes with a copy of the offset, so begin moves only once the character is known to be
    // white space.
    size_t i = begin;
    if (!is_unicode_white_space(next_cp(s, i))) break;
    begin = i;
  }
  size_t end = s.size();
  while (end > begin) {
    // Steps back from the last byte over continuation bytes to the lead byte. For U+3000, stored
    // as E3 80 80, start moves back two bytes before the character is decoded. The inner limit
    // stops it from passing begin.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!is_unicode_white_space(next_cp(s, i))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// ---- Text pieces ----

void push_safe_filename_chars(std::string& out, std::string_view text) {
  // Appends to out without clearing it. Accepted characters are copied as their original bytes.
  size_t i = 0;
  while (i < text.size()) {
    size_t at = i;
    uint32_t cp = next_cp(text, i);
    // Control characters, including DEL and 0x80 to 0x9F, and characters Windows forbids in file
    // names. Each becomes one '-', so "A/B: C" turns into "A-B- C".
    const bool refused = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == '"' || cp == '*' ||
                         cp == '/' || cp == ':' || cp == '<' || cp == '>' || cp == '?' ||
                         cp == '\\' || cp == '|';
    if (refused)
      out += '-';
    else
      out.append(text, at, i - at);
  }
}

std::string safe_file_stem(std::string_view title) {
  std::string mapped;
  // Trimming comes before the mapping: a leading tab would otherwise turn into a '-', which the
  // stripping below does not remove.
  push_safe_filename_chars(mapped, trim_unicode(title));
  // Strip white space and full stops from both ends.
  std::string_view s = mapped;
  // One pass is not enough, because removing a full stop can expose white space and the reverse.
  // ". . Draft" shrinks to " . Draft", then " Draft", then "Draft"; the loop ends when a pass
  // removes nothing.
  for (;;) {
    std::string_view t = trim_unicode(s);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.size() == s.size()) break;
    s = t;
  }
  // The first 80 characters.
  size_t i = 0, count = 0;
  // Counts code points, not bytes, so the cut does not split a character. The stem may therefore
  // be longer than 80 bytes.
  while (i < s.size() && count < 80) {
    next_cp(s, i);
    ++count;
  }
  std::string out(s.substr(0, i));
  // Reached when the title held nothing but white space and full stops.
  if (out.empty()) return "Untitled";
  // Windows device names are reserved in any case, so the comparison uses an upper-case copy and
  // the result keeps its own spelling. The whole stem must match: "con" becomes "con_", "Console"
  // stays.
  std::string upper = out;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",
                                   "COM2", "COM3", "LPT1", "LPT2", "LPT3"};
  for (const char* r : reserved)
    if (upper == r) return out + "_";
  return out;
}

// Accepts pieces such as " +7" and "-3". The first bad piece fails the whole call, so no partial
// list is returned.
Result<std::vector<int64_t>> collect_comma_separated_integers(std::string_view text) {
  std::vector<int64_t> out;
  for (std::string_view piece : split(text, ',')) {
    std::string_view t = trim_unicode(piece);
    size_t i = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
      negative = t[0] == '-';
      i = 1;
    }
    // Catches an empty piece and a lone sign. An empty text or a trailing comma therefore is an
    // error, since split yields an empty piece for it.
    if (i == t.size()) return Err("invalid integer: \"" + std::string(piece) + "\"");
    for (size_t k = i; k < t.size(); ++k)
      if (t[k] < '0' || t[k] > '9') return Err("invalid integer: \"" + std::string(piece) + "\"");
    // from_chars does not accept '+', so only a minus is put back. Parsing it together with the
    // digits lets the smallest int64 through, whose magnitude would not fit as a positive number.
    std::string digits = (negative ? "-" : "") + std::string(t.substr(i));
    int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Only digits are left at this point, so a failure here means the value does not fit in int64.
    if (ec != std::errc() || p != digits.data() + digits.size())
      return Err("integer out of range: \"" + std::string(piece) + "\"");
    out.push_back(v);
  }
  return out;
}

// Makes one string of each block between "\n\n" breaks by trimming its lines and joining them with
// a space: "One\n  two\n\nThree" gives "One two" and "Three". Blocks that come out empty are
// dropped.
std::vector<std::string> collect_nonempty_pieces(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find("\n\n", start);
    std::string_view block = p == std::string_view::npos ? text.substr(start)
                                                         : text.substr(start, p - start);
    std::string joined;
    bool first = true;
    for (std::string_view line : lines_of(block)) {
      if (!first) joined += ' ';
      first = false;
      joined += trim_unicode(line);
    }
    if (!joined.empty()) out.push_back(std::move(joined));
    if (p == std::string_view::npos) break;
    start = p + 2;
  }
  return out;
}

// Runs of white space inside a piece collapse to one space and blank pieces vanish: "a  b; ;c"
// gives "a b" and "c".
std::vector<std::string> collect_semicolon_pieces(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : split(text, ';')) {
    std::string joined;
    for (std::string_view w : white_space_pieces(piece)) {
      if (!joined.empty()) joined += ' ';
      joined += w;
    }
    if (!joined.empty()) out.push_back(std::move(joined));
  }
  return out;
}

// Empty cells are kept, so an index means the same column in each row.
// collect_kit_formatted_strings relies on this when it pairs a row with its header.
std::vector<std::string> collect_kit_entries(std::string_view text, char separator) {
  std::vector<std::string> out;
  for (std::string_view piece : split(text, separator)) out.emplace_back(trim_unicode(piece));
  return out;
}

std::vector<std::string> collect_kit_formatted_strings(const std::vector<std::string>& row,
                                                       const std::vector<std::string>& header) {
  std::vector<std::string> out;
  // Starts at 1, leaving out the first column. With header "Name", "Age" and row "Ann", "30." the
  // result is "Age: 30".
  for (size_t c = 1; c < row.size(); ++c) {
    if (row[c].empty()) continue;
    std::string_view cell = row[c];
    while (!cell.empty() && cell.back() == '.') cell.remove_suffix(1);
    // A row may be longer than the header; such a cell, or one under an empty heading, is given
    // without a label.
    if (c < header.size() && !header[c].empty())
      out.push_back(header[c] + ": " + std::string(cell));
    else
      out.emplace_back(cell);
  }
  return out;
}

// Puts the suffix after each selector of the list, as CSS needs: "h1, p" with "em" gives "h1 em"
// and "p em", whereas "h1, p em" would style h1 itself.
std::vector<std::string> collect_descendant_selectors(std::string_view selectors,
                                                      std::string_view suffix) {
  std::vector<std::string> out;
  for (std::string_view piece : split(selectors, ','))
    out.push_back(std::string(trim_unicode(piece)) + " " + std::string(suffix));
  return out;
}

// Gives two selectors for each one: the element inside an .se-rtl container, and the element
// carrying that class itself. "p" gives ".se-rtl p" and "p.se-rtl".
std::vector<std::string> collect_rtl_formatted_rules(std::string_view selectors) {
  std::vector<std::string> out;
  for (std::string_view piece : split(selectors, ',')) {
    std::string x(trim_unicode(piece));
    if (x.empty()) continue;
    out.push_back(".se-rtl " + x);
    // With a colon in the selector the class would land behind the pseudo part, as in
    // "p::before.se-rtl", so just the first form is made.
    if (x.find(':') == std::string::npos) out.push_back(x + ".se-rtl");
  }
  return out;
}

// mirror sees each piece untrimmed, including the empty one after a final ';', and drops a
// declaration by returning nothing. It must hold a callable, since calling an empty std::function
// throws.
std::vector<std::string> collect_rtl_alignment_rules(
    std::string_view declarations,
    const std::function<std::optional<std::string>(std::string_view)>& mirror) {
  std::vector<std::string> out;
  for (std::string_view piece : split(declarations, ';'))
    if (auto m = mirror(piece)) out.push_back(std::move(*m));
  return out;
}

// Searches the raw text without parsing it as JSON. A name counts when its stem is 64 lower-case
// hex digits or has the 8-4-4-4-12 form, followed by an extension. Names come in order of
// appearance and repeats are kept.
std::vector<std::string> collect_image_file_names(std::string_view content) {
  // Static, so the pattern is compiled once, on the first call.
  static const RE2 pattern(
      "\"src\"\\s*:\\s*\"((?:[0-9a-f]{64}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]"
      "{12})\\.[a-z0-9]+)\"");
  std::vector<std::string> out;
  // FindAndConsume moves this view past each match, which advances the loop; content is left
  // alone.
  re2::StringPiece input(content.data(), content.size());
  std::string name;
  while (RE2::FindAndConsume(&input, pattern, &name)) out.push_back(name);
  return out;
}

// ---- Folders ----

std::vector<std::filesystem::path> collect_dir_entries_for_sort(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for_each_entry(dir, [&](const std::filesystem::directory_entry& e) {
    const std::string name = e.path().filename().string();
    // Leaves out hidden entries. The dot test applies to valid UTF-8 names only, so a name in
    // another encoding is kept. The result is unsorted.
    if (is_valid_utf8(name) && !name.empty() && name[0] == '.') return;
    out.push_back(e.path());
  });
  return out;
}

// Goes by the name alone, and the extension must be lower-case "md".
std::vector<std::filesystem::path> collect_kit_dir_entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for_each_entry(dir, [&](const std::filesystem::directory_entry& e) {
    if (extension_of(e.path().filename().string()) == "md") out.push_back(e.path());
  });
  return out;
}

std::vector<std::filesystem::path> collect_ebook_dir_entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for_each_entry(dir, [&](const std::filesystem::directory_entry& e) {
    const std::string raw = e.path().filename().string();
    if (extension_of(raw) != "md") return;
    const std::string name = file_name_text(e.path());
    // Only names starting with an ASCII digit go on, and the next check drops those starting with
    // "00": "01-intro.md" stays, "00-cover.md" and "notes.md" do not.
    if (name.empty() || name[0] < '0' || name[0] > '9') return;
    if (name.rfind("00", 0) == 0) return;
    out.push_back(e.path());
  });
  return out;
}

std::vector<std::string> collect_font_dir_entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for_each_entry(dir, [&](const std::filesystem::directory_entry& e) {
    std::string name = file_name_text(e.path());
    const std::string suffix = "-regular.ttf";
    // The length check comes first because the subtraction in compare would wrap around for a name
    // shorter than the suffix. The stored name keeps the suffix.
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(std::move(name));
  });
  return out;
}

// Works on the paths as given, without touching the disk. Names that are not valid UTF-8 are left
// out and not repaired as in file_name_text, so the result can be shorter than the input and
// indexes need not match.
std::vector<std::string> collect_byte_slices_as_strings(
    const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (!p.has_filename()) continue;
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) continue;
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> collect_dir_entries(
    const std::filesystem::path& dir, const std::function<bool(std::string_view)>& accept_name) {
  std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> out;
  for_each_entry(dir, [&](const std::filesystem::directory_entry& e) {
    // The name is tested before the time is read, which spares a file system query for unwanted
    // entries. accept_name gets the text form, where undecodable bytes appear as U+FFFD.
    if (!accept_name(file_name_text(e.path()))) return;
    std::error_code ec;
    auto t = e.last_write_time(ec);
    // An entry whose time cannot be read, for instance because it was just deleted, is left out
    // and the walk goes on.
    if (ec) return;
    out.emplace_back(e.path(), t);
  });
  return out;
}

// ---- Importers, kits and batch modes ----

std::vector<std::string_view> collect_lines_until_fence(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : lines_of(text)) {
    // The fence itself is not returned, and without one the result is the whole text. If the first
    // line is a fence the result is empty, so pass the text that follows an opening one.
    if (trim_unicode(line) == "---") break;
    out.push_back(line);
  }
  return out;
}

// Drops pieces of length zero but does not trim, so a piece of blanks stays.
std::vector<std::string_view> collect_docx_split_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  for (std::string_view piece : split(text, separator))
    if (!piece.empty()) out.push_back(piece);
  return out;
}

// Words that are not numbers are skipped without an error: "10 x 1.5e3" gives 10 and 1500. The
// checks come before strtod because it would also accept forms such as hexadecimal.
std::vector<double> collect_whitespace_separated_numbers(std::string_view text) {
  std::vector<double> out;
  for (std::string_view piece : white_space_pieces(text)) {
    std::string s(piece);
    std::string lower = s;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string body = lower;
    double sign = 1;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      sign = body[0] == '-' ? -1 : 1;
      body.erase(0, 1);
    }
    if (body == "inf" || body == "infinity") {
      // The sign matters only here; finite numbers get theirs from strtod, and nan drops it.
      out.push_back(sign * HUGE_VAL);
      continue;
    }
    if (body == "nan") {
      out.push_back(std::nan(""));
      continue;
    }
    // Decimal notation only: digits, an optional fraction, an optional exponent.
    size_t i = 0, digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
      ++i;
      while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
    }
    // Counts digits on both sides of the point, so ".5" and "5." pass while "." does not.
    if (digits == 0) continue;
    if (i < body.size() && body[i] == 'e') {
      size_t j = i + 1;
      if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
      size_t exp_digits = 0;
      while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++exp_digits;
      // An exponent mark needs digits after it, so "1e" and "1e+" are skipped.
      if (exp_digits == 0) continue;
      i = j;
    }
    // The whole word must be used up, which rejects "12px" and "0x10".
    if (i != body.size()) continue;
    out.push_back(std::strtod(s.c_str(), nullptr));
  }
  return out;
}

// Quotes the literal parts around each '*', keeping empty ones: "a.*" gives "a\." and "". The
// number of pieces less one is the number of wildcards, so a caller can join them with its own
// expression.
std::vector<std::string> escape_wildcard_pieces(std::string_view pattern) {
  std::vector<std::string> out;
  for (std::string_view piece : split(pattern, '*')) out.push_back(RE2::QuoteMeta(std::string(piece)));
  return out;
}

std::vector<std::string_view> collect_kit_setup_lines(std::string_view text) {
  std::vector<std::string_view> out;
  bool leading = true;
  for (std::string_view line : lines_of(text)) {
    if (leading && starts_with_copyright(line)) continue;
    leading = false;
    out.push_back(line);
  }
  return out;
}

std::vector<std::string_view> collect_lines_without_copyright(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : lines_of(text))
    if (!starts_with_copyright(line)) out.push_back(line);
  return out;
}

std::vector<std::string_view> collect_font_name_words(std::string_view font_name) {
  std::vector<std::string_view> out;
  for (std::string_view w : white_space_pieces(font_name)) {
    std::string lower(w);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compares a lower-case copy, while the word returned keeps its case: "Foo Bold ITALIC" gives
    // "Foo" and "Bold".
    if (lower == "italic" || lower == "oblique") continue;
    out.push_back(w);
  }
  return out;
}

std::vector<uint16_t> collect_utf16_units(std::string_view text) {
  std::vector<uint16_t> out;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = next_cp(text, i);
    if (cp >= 0x10000) {
      // Code points from 0x10000 up need a surrogate pair. U+1F600 leaves 0xF600; its upper bits
      // 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
  }
  // The terminating zero is part of the vector, so its size is one more than the number of units,
  // and an empty text gives a single 0.
  out.push_back(0);
  return out;
}

// Reads entries of the form [start, end] or [start, end, third]. Malformed ones are skipped one by
// one and a value that is no array gives an empty list. Ranges stay in input order and are neither
// merged nor sorted.
std::vector<PastedRange> collect_pasted_ranges(const json::Value& at, uint64_t text_length) {
  std::vector<PastedRange> out;
  if (!at.is_array()) return out;
  for (const auto& entry : at.as_array()) {
    if (!entry.is_array()) continue;
    const auto& a = entry.as_array();
    // The size is checked before a[0] and a[1] are touched. Negative or fractional numbers are not
    // u64 and drop the entry.
    if (a.size() < 2 || !a[0].is_u64() || !a[1].is_u64()) continue;
    PastedRange r{a[0].as_u64(), a[1].as_u64(), std::nullopt};
    // The end is exclusive. With a text_length of 10, [0,10] is kept, while [5,5] is empty and
    // [8,11] runs past the end.
    if (!(r.start < r.end && r.end <= text_length)) continue;
    // A third value of another type does not drop the range; it just leaves third empty.
    if (a.size() > 2 && a[2].is_u64()) r.third = a[2].as_u64();
    out.push_back(r);
  }
  return out;
}

// The table is built on the first call and lives until the program ends, so pointers to its rows
// stay valid.
const std::vector<ExportTargetRow>& export_target_table() {
  static const std::vector<ExportTargetRow> table = {
      {"generic", "generic"}, {"apple", "apple"}, {"kindle", "kindle"}, {"kobo", "kobo"}};
  return table;
}

// The result follows the order of the table, not of names; unknown names have no effect and a
// repeated one does not repeat its row. The pointers refer into table, which must outlive them.
std::vector<const ExportTargetRow*> collect_strs_in_list(const std::vector<ExportTargetRow>& table,
                                                         const std::vector<std::string>& names) {
  std::vector<const ExportTargetRow*> out;
  for (const auto& row : table)
    if (std::find(names.begin(), names.end(), row.name) != names.end()) out.push_back(&row);
  return out;
}

// Returns copies, so the result does not depend on the lifetime of the table.
std::vector<ExportTargetRow> collect_targets_named(const std::vector<ExportTargetRow>& table,
                                                   std::string_view name) {
  std::vector<ExportTargetRow> out;
  for (const auto& row : table)
    if (row.name == name) out.push_back(row);
  return out;
}

// ---- Command list arguments ----

Result<const json::Value*> find_command_arg(std::string_view command, std::string_view key,
                                            const json::Value& args, bool bytes_payload) {
  // Gives each error the same prefix with key and command.
  auto fail = [&](const std::string& msg) {
    return Err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: " + msg);
  };
  if (key.empty())
    return fail("command " + std::string(command) +
                " has an argument with no name with a non-optional value");
  // Tested before the lookup, because a bytes payload has no named values to search.
  if (bytes_payload)
    return fail("command " + std::string(command) + " expected a value for key " +
                std::string(key) + " but the IPC call used a bytes payload");
  const json::Value* v = args.find(key);
  if (!v)
    return fail("command " + std::string(command) + " missing required key " + std::string(key));
  // Points into args, so it must not be used after args is gone.
  return v;
}

namespace {
// Shared by the three readers below. The key is looked up first, then the value is converted as a
// whole, so one bad element fails the list. A conversion error gets the same prefix as those of
// find_command_arg.
template <typename T>
Result<std::vector<T>> read_list_arg(std::string_view command, std::string_view key,
                                     const json::Value& args, bool bytes_payload) {
  PARVEL_TRY(const json::Value* v, find_command_arg(command, key, args, bytes_payload));
  auto list = json::from_value<std::vector<T>>(*v);
  if (!list.ok())
    return Err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: " + list.error());
  return std::move(list).value();
}
}  // namespace

// On success this returns the decoded list of strings; an error arises only from the lookup or the
// conversion.
Result<std::vector<std::string>> command_arg_error(std::string_view command, std::string_view key,
                                                   const json::Value& args, bool bytes_payload) {
  return read_list_arg<std::string>(command, key, args, bytes_payload);
}

// Expects the bytes as a JSON list of numbers. A call that used a bytes payload is refused like
// any other.
Result<std::vector<uint8_t>> command_arg_error_b(std::string_view command, std::string_view key,
                                                 const json::Value& args, bool bytes_payload) {
  return read_list_arg<uint8_t>(command, key, args, bytes_payload);
}

// The element type needs a json::from_value conversion, which read_list_arg reaches through the
// vector.
Result<std::vector<shared::NewTimelineEvent>> read_timeline_events_arg(std::string_view command,
                                                                       std::string_view key,
                                                                       const json::Value& args,
                                                                       bool bytes_payload) {
  return read_list_arg<shared::NewTimelineEvent>(command, key, args, bytes_payload);
}

}  // namespace parvel::db
