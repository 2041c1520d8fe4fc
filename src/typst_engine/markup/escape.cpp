/*
 * Makes user text, colours and numbers fit for generated Typst source. The text escapes go through
 * the bytes once from left to right, and line_break_at decides for both content and comments where
 * a line ends. Markup characters are ASCII, so the other bytes of UTF-8 text pass through
 * unchanged. The colour functions share one hex test and use the caller's fallback when it fails,
 * while the number functions write zero for values that are not finite.
 */
#include "typst_engine/markup/escape.hpp"

#include <charconv>
#include <cmath>

namespace parvel::typst_markup {

namespace {

// Length of the line break starting at text[i], 0 when none starts there.
// Typst ends a line at LF, CR, VT, FF, U+0085, U+2028 and U+2029.
size_t line_break_at(std::string_view text, size_t i) {
  // Plain char may be signed, and a byte such as 0xC2 would then be negative and match none of the
  // tests below.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) return 1;
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. The size is tested first, so a sequence
  // cut off at the end of the text is not read past.
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const unsigned char d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A blank, a line break or the end of the text at i: what must follow a
// marker for Typst to read it as one.
bool marker_end_at(std::string_view text, size_t i) {
  return i >= text.size() || is_blank(text[i]) || line_break_at(text, i) != 0;
}

bool always_escaped(char c) {
  switch (c) {
    case '\\': case '#': case '@': case '$': case '*': case '_':
    case '`': case '~': case '<': case '>': case '[': case ']':
      return true;
    default:
      return false;
  }
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes off every leading "#", so "##abc" gives "abc"; the result is a view into the caller's
// text.
std::string_view without_hashes(std::string_view colour) {
  while (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
  return colour;
}

std::string chars_of(const char* begin, const char* end) { return std::string(begin, end); }

}  // namespace

std::string typst_string_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string escape_markup_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool line_start = true;  // only blanks since the start of the text or line
  size_t i = 0;
  while (i < text.size()) {
    if (size_t n = line_break_at(text, i); n != 0) {
      out.append(text.substr(i, n));
      i += n;
      line_start = true;
      continue;
    }
    const char c = text[i];
    // Blanks leave line_start set, because Typst also reads a marker after indentation: the "-" of
    // "  - x" still gets its backslash.
    if (is_blank(c)) {
      out += c;
      ++i;
      continue;
    }
    if (line_start) {
      line_start = false;
      if (c == '=') {
        // "=", "==", ... followed by a blank opens a heading.
        size_t j = i;
        while (j < text.size() && text[j] == '=') ++j;
        // One backslash before the first sign is enough: "== A" becomes "\== A", while "=A" stays
        // as it is.
        if (marker_end_at(text, j)) out += '\\';
      } else if ((c == '-' || c == '+' || c == '/') && marker_end_at(text, i + 1)) {
        out += '\\';
      } else if (is_digit(c)) {
        size_t j = i;
        while (j < text.size() && is_digit(text[j])) ++j;
        // The digits and the escaped dot are written in one step, and i moves past them: "12. May"
        // becomes "12\. May". In "1.5" no blank follows the dot, so nothing is escaped.
        if (j < text.size() && text[j] == '.' && marker_end_at(text, j + 1)) {
          out.append(text.substr(i, j - i));
          out += "\\.";
          i = j + 1;
          continue;
        }
      }
    }
    if (always_escaped(c)) {
      out += '\\';
    } else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      out += '\\';
    }
    out += c;
    ++i;
  }
  return out;
}

std::string typst_escape(std::string_view text) { return escape_markup_text(text); }

std::string typst_comment_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (size_t n = line_break_at(text, i); n != 0) {
      // A multi-byte break becomes one blank, but CR LF counts as two breaks and gives two.
      out += ' ';
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string typst_family_text(std::string_view name) { return typst_string_escape(name); }

bool is_hex_colour(std::string_view colour) {
  std::string_view hex = without_hashes(colour);
  if (hex.size() != 3 && hex.size() != 6) return false;
  for (char c : hex) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::string typst_colour_hex(std::string_view colour, std::string_view fallback) {
  // The fallback is returned unchecked, so the caller must pass bare hex digits.
  if (!is_hex_colour(colour)) return std::string(fallback);
  return std::string(without_hashes(colour));
}

std::string typst_colour_hex_alpha(std::string_view colour, std::string_view alpha, std::string_view fallback) {
  std::string hex = typst_colour_hex(colour, fallback);
  // Three digits with an alpha pair would make five, which is no colour form, so each digit is
  // doubled first: "#abc" with "0f" gives "aabbcc0f". A three-digit fallback is widened as well.
  if (hex.size() == 3) {
    std::string wide;
    for (char c : hex) {
      wide += c;
      wide += c;
    }
    hex = std::move(wide);
  }
  hex += alpha;
  return hex;
}

std::string typst_number(float value) {
  if (!std::isfinite(value)) return "0";
  // The shortest digits that read back as the value, in scientific form
  // ("-1.25e+01"), laid out again as a plain decimal.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus, so the plus of "e+01" is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  // The decimal point stands after digit number exponent + 1.
  const int point = exponent + 1;
  // Three layouts follow from the point. 0.05 is "5e-02", point -1, so one zero goes before the 5.
  // 1500 is "1.5e+03", point 4, so "15" gets two zeros. 12.5 is "1.25e+01", point 2, so "125" is
  // split after the 2.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string typst_number(float value, int precision) {
  // Replaced rather than returned early, so the decimals are still written: not-a-number with
  // precision 2 gives "0.00".
  if (!std::isfinite(value)) value = 0.0f;
  char buf[160];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  // The largest float has 39 digits before the point, so the buffer runs out only for precisions
  // above a hundred; the result is then "0".
  if (r.ec != std::errc()) return "0";
  return chars_of(buf, r.ptr);
}

}  // namespace parvel::typst_markup
