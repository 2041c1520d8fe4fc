#include "genre_kits/kit_ebook.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "db/codex.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "db/style_store.hpp"
#include "genre_kits/kit_helpers.hpp"
#include "genre_kits/kit_style.hpp"
#include "genre_kits/kit_text.hpp"
#include "platform/os_error.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::genre_kits {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;

std::string clean_ebook_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view line : kit_lines(text)) {
    std::string_view probe = line;
    while (probe.starts_with('>')) probe.remove_prefix(1);
    probe = uni::trim(probe);
    if (probe == "---" || probe.starts_with("[SCREENSHOT")) continue;
    if (line.starts_with("> ### ")) {
      ((out += "> **") += uni::trim(line.substr(6))) += "**\n";
      continue;
    }
    (out += line) += '\n';
  }
  return out;
}

Result<std::vector<fs::path>> kit_ebook_chapter_files(const fs::path& source_dir) {
  std::error_code ec;
  fs::directory_iterator it(source_dir, ec);
  if (ec) return Err(platform::error_code_text(ec));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (p.extension() != ".md" || name.empty() || name[0] < '0' || name[0] > '9' || name.starts_with("00")) continue;
    files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string strip_chapter_number(std::string_view title) {
  const size_t dot = title.find(". ");
  if (dot == std::string_view::npos || dot == 0) return std::string(title);
  for (size_t i = 0; i < dot; ++i)
    if (title[i] < '0' || title[i] > '9') return std::string(title);
  return std::string(title.substr(dot + 2));
}

fs::path kit_ebook_style_folder(const fs::path& source_dir) {
  const fs::path parent = source_dir.parent_path();
  return parent.empty() ? fs::path("kits") / "non-fiction" : parent / "kits" / "non-fiction";
}

namespace {

struct Chapter {
  std::string title;
  std::string body;
};

const KitSection* first_section(const std::vector<KitSection>& sections, std::string_view heading_start) {
  for (const auto& s : sections)
    if (s.heading.starts_with(heading_start)) return &s;
  return nullptr;
}

std::string copyright_text(std::string_view body) {
  std::string kept;
  bool first = true;
  for (std::string_view line : kit_lines(body)) {
    if (uni::trim(line).starts_with("Copyright \u00a9")) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return std::string(uni::trim(kept));
}

// The values the e-book sets over the kit's design.
void set_ebook_design(theme_config::ProjectStyleConfig& style, const std::string& subtitle) {
  auto& book = style.book_metadata;
  book.title = std::string(kKitEbookTitle);
  book.subtitle = subtitle;
  book.author = "Parvel";
  book.publisher = "Parvel";
  book.year = "2026";
  book.is_fiction = false;
  auto& title_page = style.special_pages.title_page;
  title_page.body_style.font_size_multiplier = 1.1f;
  title_page.title_style.font_family = "display";
  title_page.title_style.font_size_multiplier = 2.6f;
  title_page.title_style.line_height = 1.15f;
  title_page.title_style.bold = true;
}

}  // namespace

Result<fs::path> write_kit_ebook_project(const fs::path& source_dir, const fs::path& out_dir) {
  // Everything is read before anything is written.
  auto front = read_kit_text(source_dir / "00-front.md");
  if (!front.ok()) return Err(front.error());
  const KitSections split = split_kit_sections(*front, "## ");
  std::string subtitle;
  for (std::string_view line : kit_lines(split.preamble)) {
    if (line.starts_with("### ")) {
      subtitle = std::string(uni::trim(line.substr(4)));
      break;
    }
  }
  const KitSection* copyright = first_section(split.sections, "Copyright");
  if (copyright == nullptr) return Err("00-front.md has no \"## Copyright\"");
  const KitSection* introduction = first_section(split.sections, "Introduction");
  if (introduction == nullptr) return Err("00-front.md has no \"## Introduction\"");

  auto files = kit_ebook_chapter_files(source_dir);
  if (!files.ok()) return Err(files.error());
  std::vector<Chapter> chapters;
  for (const fs::path& file : *files) {
    auto text = read_kit_text(file);
    if (!text.ok()) return Err(text.error());
    KitTitled titled = split_kit_title(strip_html_comments(*text));
    chapters.push_back({strip_chapter_number(titled.title), std::move(titled.body)});
  }

  const std::string title(kKitEbookTitle);
  const fs::path project_folder = out_dir / title;
  const fs::path project_file = project_folder / (title + ".parvel");

  std::error_code ec;
  if (fs::exists(project_file, ec)) {
    if (!fs::remove(project_file, ec) && ec) return Err(platform::error_code_text(ec));
  }
  const fs::path images = project_folder / "research" / "images";
  fs::create_directories(images, ec);
  if (!ec && !fs::is_directory(images, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return Err(platform::error_code_text(ec));

  {
    auto conn = db::open_project_db_truncate(project_file);
    if (!conn.ok()) return Err(conn.error());
    auto folders = db::ensure_system_folders(*conn);
    if (!folders.ok()) return Err(folders.error());
    const std::string& draft = folders->draft;
    PARVEL_CHECK(db::seed_default_codex_sections(*conn));
    PARVEL_CHECK(db::seed_builtin_codex_templates(*conn));
    PARVEL_CHECK(db::write_project_title(*conn, title));

    const std::string copyright_json = kit_text_to_doc_json(clean_ebook_text(copyright_text(copyright->body)));
    const std::string introduction_json = kit_text_to_doc_json(clean_ebook_text(introduction->body));
    const db::Document front_matter[] = {
        new_kit_document(draft, "Title Page", "title_page", empty_paragraph_doc_json(), 0),
        new_kit_document(draft, "Copyright", "copyright", copyright_json, 1),
        new_kit_document(draft, "Contents", "toc", empty_paragraph_doc_json(), 2),
        new_kit_document(draft, "Introduction", "preface", introduction_json, 3),
    };
    for (const auto& d : front_matter) PARVEL_CHECK(db::insert_document(*conn, d));
    for (size_t i = 0; i < chapters.size(); ++i) {
      const auto d = new_kit_document(draft, chapters[i].title, "chapter",
                                      kit_text_to_doc_json(clean_ebook_text(chapters[i].body)),
                                      static_cast<int32_t>(4 + i));
      PARVEL_CHECK(db::insert_document(*conn, d));
    }

    auto style = load_kit_style(kit_ebook_style_folder(source_dir));
    if (!style.ok()) return Err(style.error());
    set_ebook_design(*style, subtitle);
    PARVEL_CHECK(db::store_project_style(*conn, *style));
  }
  return project_file;
}

}  // namespace parvel::genre_kits
