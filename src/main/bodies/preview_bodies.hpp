// Command bodies of the section previews: one binder item (with what lies
// under it, when nested) typeset as SVG pages or set as an HTML proof, placed
// in the book the way a compile places it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/sqlite.hpp"
#include "json/shared_records.hpp"
#include "main/commands/command.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::bodies {

// The metadata of a preview asked for without any: empty texts, language
// "en", fiction.
shared::CompileMeta default_preview_meta();

// What a preview reads of the project under the database lock.
struct PreviewSection {
  // The item as one compile document, placed and numbered as in the book.
  compile::CompileDocument document;
  // The book's whole document list, when the item's place, its number or a
  // nested preview needed it.
  std::optional<std::vector<compile::CompileDocument>> book;
  // The documents a nested preview shows (the item first); empty when the
  // preview shows the item alone.
  std::vector<compile::CompileDocument> nested;
  std::vector<shared::CitationSource> citation_sources;
};

// Reads the item `id` ("Document " + id + " not found" when there is none),
// decides its place (front or back matter, chapter opener, Part page,
// full-page picture, scene opening a chapter or not, plain section), its
// prologue or epilogue kind and its chapter number, and with `nested` the
// documents under it within the word budget.
Result<PreviewSection> read_preview_section(db::Connection& conn, std::string_view id, bool nested);

Result<std::vector<std::string>> preview_section_svg(const std::shared_ptr<commands::AppHandle>& app,
                                                     commands::WindowHandle& window, AppState& state,
                                                     std::string doc_id, theme_config::ProjectStyleConfig config,
                                                     std::optional<shared::CompileMeta> meta,
                                                     std::optional<bool> nested);

// One HTML document: the item as the e-book shows it (with `nested`, the
// pages of the documents under it joined after it).
Result<std::string> preview_section_proof(const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                                          std::string doc_id, theme_config::ProjectStyleConfig config, bool is_print,
                                          std::optional<shared::CompileMeta> meta,
                                          std::optional<std::string> title_image_path, std::optional<bool> nested);

}  // namespace parvel::bodies
