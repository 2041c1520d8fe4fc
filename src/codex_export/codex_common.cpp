#include "codex_export/codex_common.hpp"

#include "fonts/image_dirs.hpp"
#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::codex_export {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;

CodexBook codex_book_with_project_root(CodexBook book, const std::optional<fs::path>& project_file) {
  book.project_root.clear();
  if (project_file && project_file->has_parent_path() && !project_file->parent_path().empty())
    book.project_root = path_text(project_file->parent_path());
  return book;
}

std::optional<fs::path> resolve_project_image(std::string_view project_root, std::string_view name) {
  if (project_root.empty() || name.empty()) return std::nullopt;
  auto found = fonts::resolve_project_image_path(fs::path(std::string(project_root)), name);
  if (!found) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*found, ec)) return std::nullopt;
  typst_markup::typst_tls_set_file_root(found->string());
  return found;
}

std::string normalize_role_color(std::string_view text) {
  std::string_view s = uni::trim(text);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto lower = [](char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c + 32) : c; };
  bool all_hex = !s.empty();
  for (char c : s) all_hex = all_hex && hex(c);
  if (all_hex && s.size() == 3) {
    std::string out = "#";
    for (char c : s) out.append(2, lower(c));
    return out;
  }
  if (all_hex && s.size() == 6) {
    std::string out = "#";
    for (char c : s) out += lower(c);
    return out;
  }
  return "#8a7a63";
}

bool is_blank(std::string_view text) { return uni::trim(text).empty(); }
std::string trimmed(std::string_view text) { return std::string(uni::trim(text)); }
std::string path_text(const fs::path& path) { return platform::to_valid_utf8(path.string()); }

std::vector<std::string> text_paragraphs(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = uni::trim(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

}  // namespace parvel::codex_export
