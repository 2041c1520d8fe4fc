// The documents of one compile in export order: the Draft walked depth first,
// chapters merged from their scenes, chapters numbered, front and back matter
// recognised, excluded and trashed items left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/documents.hpp"
#include "platform/result.hpp"

namespace parvel::compile {

enum class CompileItemKind : uint8_t {
  Chapter = 0,
  FrontMatter = 1,
  BackMatter = 2,
  Scene = 3,
  ChapterOpeningScene = 4,
  Part = 5,
  FullPageImage = 6,
};

struct CompileDocument {
  std::string id;
  std::string title;
  std::string content;
  std::string doc_type;
  std::optional<std::string> title_image_path;
  std::optional<std::string> parent_id;
  std::optional<std::string> book_title;
  std::optional<std::string> chapter_kind;
  std::optional<int32_t> chapter_number;
  uint32_t word_count = 0;
  bool is_front_matter = false;
  bool is_back_matter = false;
  bool starts_chapter = false;
  bool show_heading = true;
  bool title_changed = false;
  bool use_title_image = false;
  CompileItemKind kind = CompileItemKind::Chapter;
  bool operator==(const CompileDocument&) const = default;
};

using IdSet = std::unordered_set<std::string>;

// State shared by all levels of one walk.
struct WalkState {
  int32_t chapter_counter = 0;
  std::optional<std::string> previous_chapter_title;
  std::optional<std::string> book_title;
};

// The whole Draft, in export order.
Result<std::vector<CompileDocument>> collect_compile_documents(db::Connection& conn);
// Only the ticked items (and what they need of their containers).
Result<std::vector<CompileDocument>> collect_included_documents(db::Connection& conn, const IdSet& ticked);

// Appends the records of a container's subtree to `out`. `current` is the
// container id given to the items exported at this level.
void walk_compile_items(const std::string& container_id, const std::vector<db::Document>& rows,
                        const IdSet& excluded, const IdSet& ancestors, std::vector<CompileDocument>& out,
                        WalkState& state, const std::optional<std::string>& current, bool count_footnotes);

// The set with every descendant of its members added.
IdSet close_excluded_set(IdSet set, const std::vector<db::Document>& rows);

// The title page that stands for a book part, or none.
const db::Document* book_title_page_of_part(const db::Document& item, const std::vector<db::Document>& rows,
                                            const IdSet& excluded, const IdSet& ancestors);

// One document JSON text: the chapter's own nodes, then each scene's nodes
// with a scene-boundary rule between scenes.
std::string merge_scene_contents(const std::optional<std::string>& own,
                                 const std::vector<std::string>& scene_contents);

}  // namespace parvel::compile
