#include "main/bodies/export_bodies.hpp"

#include <filesystem>

#include "compile/compile_core.hpp"
#include "compile/doc_helpers.hpp"
#include "compile/markdown_export.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "compile/deep_nesting.hpp"
#include "platform/replace_file.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;

namespace {

// The text of the export dialog's own refusal (the compile command's text
// differs in its spacing).
constexpr std::string_view kNothingTicked =
    "No documents are ticked for export. Tick at least one item in the contents list, or switch \"Export the whole "
    "Draft\" back on.";
constexpr std::string_view kNoProject = "No project open";
constexpr std::string_view kSeparator = "\n\n---\n\n";

// Titles and plain texts of the documents, folders and notes left out.
std::string plain_text_of(const std::vector<compile::CompileDocument>& docs) {
  std::string out;
  for (const auto& d : docs) {
    if (d.doc_type == "note" || d.doc_type == "folder") continue;
    out += d.title;
    out += "\n\n";
    // Nesting past the reader's depth is written flat rather than lost.
    std::string content = d.content;
    compile::flatten_deep_nesting(content);
    const tiptap::TiptapDoc parsed = tiptap::parse_doc_json(content);
    const std::string text = tiptap::nodes_to_plain_text(parsed.content);
    if (std::string_view t = tiptap::uni::trim(text); !t.empty()) {
      out.append(t);
      out += '\n';
    }
    out += kSeparator;
  }
  while (out.size() >= kSeparator.size() && out.compare(out.size() - kSeparator.size(), kSeparator.size(), kSeparator) == 0)
    out.resize(out.size() - kSeparator.size());
  out += '\n';
  return out;
}

Status export_markdown_file(AppState& state, const std::string& output_path,
                            const std::optional<std::vector<std::string>>& include_ids) {
  fs::path project_dir;
  {
    PARVEL_TRY(auto file, state.current_file.lock());
    if (!file->has_value() || !(*file)->has_parent_path()) return Err(std::string(kNoProject));
    project_dir = (*file)->parent_path();
  }
  std::optional<compile::IdSet> ticked;
  if (include_ids) ticked.emplace(include_ids->begin(), include_ids->end());
  PARVEL_TRY(auto db, state.db.lock());
  return compile::draft_to_markdown(db->conn(), project_dir, output_path, ticked ? &*ticked : nullptr);
}

}  // namespace

Status export_plain(AppState& state, std::string format, std::string output_path,
                    std::optional<std::vector<std::string>> include_ids, std::optional<bool> omit_struck_text) {
  if (include_ids && include_ids->empty()) return Err(std::string(kNothingTicked));
  if (format == "markdown") return export_markdown_file(state, output_path, include_ids);

  PARVEL_TRY(auto db, state.db.lock());
  std::vector<compile::CompileDocument> docs;
  if (!include_ids) {
    PARVEL_TRY(docs, compile::collect_compile_documents(db->conn()));
  } else {
    compile::IdSet ticked(include_ids->begin(), include_ids->end());
    PARVEL_TRY(docs, compile::collect_included_documents(db->conn(), ticked));
  }
  if (omit_struck_text.value_or(false)) compile::prepare_compile_document_contents(docs, db->conn().count_footnotes());
  return platform::replace_file(output_path, plain_text_of(docs));
}

Result<db::MarkdownExportSummary> export_project_markdown(AppState& state, std::string dest_dir) {
  std::optional<fs::path> file;
  {
    PARVEL_TRY(auto guard, state.current_file.lock());
    file = *guard;
  }
  if (!file) return Err(std::string(kNoProject));
  if (!file->has_parent_path()) return Err("Cannot determine project directory");
  const fs::path project_dir = file->parent_path();

  PARVEL_TRY(auto db, state.db.lock());
  std::string title;
  if (auto stored = db::read_project_title(db->conn()); stored.ok() && *stored && !tiptap::uni::trim(**stored).empty())
    title = **stored;
  else if (std::string folder = platform::path_to_text_lossy(project_dir.filename()); !folder.empty())
    title = folder;
  else
    title = "Project";
  return compile::export_markdown_folder(db->conn(), project_dir, dest_dir, title);
}

}  // namespace parvel::bodies
