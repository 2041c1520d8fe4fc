#include "seed_demo/seed_project.hpp"

#include <system_error>

#include "db/clock.hpp"
#include "db/new_document.hpp"
#include "db/project_db.hpp"
#include "platform/paths.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::seed_demo {

namespace fs = std::filesystem;

Result<db::Connection> create_seed_project(const fs::path& project_folder, const fs::path& project_file) {
  for (const char* name : {"images", "files", "pages"}) {
    const fs::path folder = project_folder / "research" / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories reports no error for a file standing where the
    // folder should be; only a folder counts.
    if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return Err("Failed to create " + platform::path_to_text_lossy(folder) + ": " + ec.message());
  }
  auto conn = db::open_project_db_truncate(project_file);
  if (!conn.ok()) {
    return Err("Failed to create project database at " + platform::path_to_text_lossy(project_file) + ": " +
               conn.error());
  }
  return std::move(conn).value();
}

db::Document new_seed_document(std::optional<std::string> parent_id, std::string name, std::string doc_type,
                               std::string content, int32_t position) {
  return db::new_document(std::move(parent_id), std::move(name), std::move(doc_type), std::move(content), position);
}

std::string paragraphs_to_doc_json(const Paragraphs& paragraphs) {
  tiptap::TiptapDoc doc;
  for (std::string_view p : paragraphs) {
    std::vector<tiptap::TiptapNode> runs;
    if (!p.empty()) runs.push_back(tiptap::TiptapNode::text_from_str(p));
    doc.content.push_back(tiptap::TiptapNode::paragraph(std::move(runs)));
  }
  return tiptap::doc_json_from_nodes(doc);
}

uint32_t count_words(std::string_view text) {
  uint32_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    const bool space = tiptap::uni::is_white_space(tiptap::uni::next_cp(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

uint32_t count_paragraph_words(const Paragraphs& paragraphs) {
  uint32_t total = 0;
  for (std::string_view p : paragraphs) total += count_words(p);
  return total;
}

uint32_t sum_word_counts(const std::vector<DemoPart>& parts) {
  uint32_t total = 0;
  for (const auto& part : parts) {
    for (const auto& chapter : part.chapters) {
      total += count_paragraph_words(chapter.paragraphs);
      for (const auto& scene : chapter.scenes) total += count_paragraph_words(scene.paragraphs);
    }
  }
  return total;
}

}  // namespace parvel::seed_demo
