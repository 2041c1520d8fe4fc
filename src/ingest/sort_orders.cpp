/*
 * Compares names and paths for sorted listings. The natural path order reduces both paths to
 * display text and hands them to the digit-aware comparison, while the folder-first order compares
 * the stored file names. Both path orders ask the file system whether each path is a folder on
 * every comparison.
 */
#include "ingest/sort_orders.hpp"

#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Returns a string because lower-casing one character may give several code points.
std::u32string lower_form(char32_t c) {
  std::string one;
  uni::append_utf8(one, c);
  const std::string lower = uni::to_lower(one);
  std::u32string out;
  size_t i = 0;
  while (i < lower.size()) out += uni::next_cp(lower, i);
  return out;
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::strong_ordering natural_compare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_ascii_digit(a[i]) && is_ascii_digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && is_ascii_digit(a[ie])) ++ie;
      while (je < b.size() && is_ascii_digit(b[je])) ++je;
      std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
      while (!ra.empty() && ra.front() == '0') ra.remove_prefix(1);
      while (!rb.empty() && rb.front() == '0') rb.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, so "2" sorts before "10" and no
      // conversion can overflow. Runs of equal length compare digit by digit.
      if (ra.size() != rb.size()) return ra.size() <=> rb.size();
      if (auto c = ra.compare(rb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
      i = ie;
      j = je;
      continue;
    }
    const std::u32string la = lower_form(uni::next_cp(a, i));
    const std::u32string lb = lower_form(uni::next_cp(b, j));
    if (auto c = la.compare(lb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (i < a.size()) return std::strong_ordering::greater;
  if (j < b.size()) return std::strong_ordering::less;
  // Reached when both texts end together, as with "007" and "7"; here '0' < '7' puts "007" first.
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::string path_display_name(const fs::path& path) {
  fs::path name;
  if (is_folder(path)) {
    // A path ending in a separator has an empty filename, so "a/b/" takes "b" from its parent
    // path.
    name = path.filename().empty() ? path.parent_path().filename() : path.filename();
  } else {
    name = path.stem();
  }
  std::string text = name.string();
  if (text == "." || text == "..") return {};
  if (!platform::is_valid_utf8(text)) return {};
  return text;
}

bool display_name_natural_less(const fs::path& a, const fs::path& b) {
  return natural_compare(path_display_name(a), path_display_name(b)) == std::strong_ordering::less;
}

bool folder_entry_less(const FolderEntry& a, const FolderEntry& b) {
  const bool fa = is_folder(a.path), fb = is_folder(b.path);
  if (fa != fb) return fa;
  return a.file_name < b.file_name;
}

}  // namespace parvel::ingest
