// Word manuscripts into the binder: parts and chapters from the headings,
// marker paragraphs, lists, special blocks, pictures and comments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ingest/import_job.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

struct ImportComment {
  std::string anchor_id;
  std::string content;
  std::string created_at;
  std::string author;
  bool resolved = false;
};

// The comment each equation of the file carries: its text is the linear
// form of the formula, which the writer should look over.
inline constexpr const char* kEquationComment = "Equation from the Word file, brought in as text: check it.";

struct ImportSection {
  std::string id;
  std::string title;
  std::vector<tiptap::TiptapNode> nodes;
  std::string synopsis;
  std::string notes;
  std::vector<ImportComment> comments;
  int level = 1;  // 1 or 2
};

// One section as it will be stored.
struct PlacedSection {
  const ImportSection* section = nullptr;
  std::string doc_type;
  std::optional<std::string> parent_section;  // none: directly in the import folder
  int32_t position = 0;
};

struct DocxManuscript {
  std::vector<ImportSection> sections;  // with the "Prologue" in front when there is one
  std::vector<PlacedSection> placed;
};

// Reads and converts a DOCX held in memory; pictures go to the images folder
// (none: pictures are left out) and are recorded in `files`. Fails with
// "docx parse error: " and the reader's message.
Result<DocxManuscript> convert_docx(std::string bytes, const std::optional<std::filesystem::path>& images,
                                    ImportFiles& files);

// The importer of ".docx": answers the new import folder's id.
Result<std::string> import_docx(const ImportSource& source);

// Whether the blocks are a page of reading-group questions: three top-level
// headings that ask ("?" at the end, or "q:", "q." or "question:" at the
// start) or two headings or paragraphs with such a prefix, whose words are at
// least those of everything else on the page (a FAQ's questions, each
// answered by its prose, head a chapter).
bool looks_like_discussion_questions(const std::vector<tiptap::TiptapNode>& nodes);

}  // namespace parvel::ingest
