// What the sample project and the heading-levels fixture share: the project
// folder with its research folders and database, the record of a new binder
// item, and the document JSON and word count of plain paragraphs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "db/documents.hpp"
#include "db/sqlite.hpp"
#include "platform/result.hpp"
#include "seed_demo/sample_tables.hpp"

namespace parvel::seed_demo {

// Where a builder writes: progress to `out`, problems to `err`, one line each.
struct SeedLog {
  std::ostream& out;
  std::ostream& err;
};

// Makes project_folder/research/{images,files,pages} (every missing folder on
// the way) and opens, creating when missing, the project database. Errors:
// "Failed to create <folder>: <system error>" and "Failed to create project
// database at <file>: <database error>".
Result<db::Connection> create_seed_project(const std::filesystem::path& project_folder,
                                           const std::filesystem::path& project_file);

// A binder item with a new id, both times one reading of now, empty texts,
// no links ("[]"), its heading shown and every other field empty.
db::Document new_seed_document(std::optional<std::string> parent_id, std::string name,
                               std::string doc_type, std::string content, int32_t position);

// {"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":P}]},...]}
// with the texts unchanged (an empty text gives a paragraph without content).
std::string paragraphs_to_doc_json(const Paragraphs& paragraphs);

// The document of one empty paragraph, a part's content.
inline constexpr std::string_view kEmptyParagraphDoc = R"({"type":"doc","content":[{"type":"paragraph"}]})";

// Maximal runs of characters that are not Unicode white space.
uint32_t count_words(std::string_view text);
uint32_t count_paragraph_words(const Paragraphs& paragraphs);
// Each chapter's own paragraphs and its scenes' paragraphs, over the parts.
uint32_t sum_word_counts(const std::vector<DemoPart>& parts);

}  // namespace parvel::seed_demo
