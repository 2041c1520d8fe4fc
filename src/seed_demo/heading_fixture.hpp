// The heading-levels test book: a contents page, one part and three chapters
// (subheadings of two levels, subheadings with a rule, none at all), with the
// contents listing entries down to the third level. Every run starts from an
// empty project folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"
#include "seed_demo/seed_project.hpp"

namespace parvel::seed_demo {

enum class TemplateItemKind { Paragraph, HorizontalRule, Subheading, Subheading3 };

struct TemplateItem {
  TemplateItemKind kind;
  std::string_view text;  // empty for a rule
};

// {"type":"doc","content":[...]} with each item's node, compact, keys in the
// order type, attrs, content, text.
std::string template_items_to_doc_json(const std::vector<TemplateItem>& items);

struct FixtureChapter {
  std::string_view title;
  std::vector<TemplateItem> items;
};
const std::vector<FixtureChapter>& heading_fixture_chapters();

// Inserts a new binder item at the counter's position and moves the counter
// on; the new id, or the database's error text.
Result<std::string> fixture_insert_document(db::Connection& conn, int32_t& position,
                                            const std::optional<std::string>& parent_id, std::string name,
                                            std::string doc_type, std::string content);

// The whole mode: clears the project folder (only a folder is ever removed),
// builds the book and prints where it is. Returns the exit status.
int seed_heading_fixture(const std::filesystem::path& project_folder, const std::filesystem::path& project_file,
                         const SeedLog& log);

}  // namespace parvel::seed_demo
