/*
 * Turns the project's document rows into the ordered list of records that gets exported.
 * Collecting loads the rows, works out which ids are excluded and which only lie on the path to a
 * ticked document, then walks the tree down from the draft folder. At each container the walker
 * decides whether the scenes merge into one chapter, then classifies and numbers the children. One
 * state object carries the chapter counter, the book title and the previous chapter title through
 * all levels, so the results depend on the order of the walk.
 */
#include "compile/compile_document.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

#include "compile/doc_helpers.hpp"
#include "db/collections_writers.hpp"
#include "db/counting.hpp"
#include "json/value.hpp"
#include "platform/app_log.hpp"
#include "platform/unicode.hpp"
#include "tiptap/html_doc.hpp"
#include "typst_engine/markup/chapter_kinds.hpp"

namespace parvel::compile {

using typst_markup::is_back_matter_kind;
using typst_markup::is_front_matter_kind;

namespace {

// Entries must be lower case, because they are searched for inside the lower-cased name: a scene
// called "My Preface" matches through "preface".
constexpr std::array<std::string_view, 12> kFrontNames = {
    "title page", "titlepage", "copyright", "dedication", "epigraph",     "foreword",
    "preface",    "introduction", "table of contents", "prologue", "frontmatter", "front matter"};
// A match anywhere in the name counts, so "Footnotes" matches through "note". A name found in both
// lists gets the front matter kind, which is tested first.
constexpr std::array<std::string_view, 16> kBackNames = {
    "epilogue",      "afterword",  "author note", "author's note",    "bibliography",   "index",
    "glossary",      "appendix",   "also by",     "about the author", "backmatter",     "back matter",
    "acknowledgments", "acknowledgements", "note", "notes"};

bool contains_any(std::string_view text, const auto& needles) {
  for (std::string_view n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

// The rows grouped by parent, each group in row order; built once per walk.
struct Binder {
  // The maps below hold views of the ids and pointers into these rows, so the rows must outlive
  // the binder and must not be moved or resized while it is in use.
  const std::vector<db::Document>& rows;
  std::unordered_map<std::string_view, size_t> by_id;  // first row of each id
  std::unordered_map<std::string_view, std::vector<const db::Document*>> children;

  explicit Binder(const std::vector<db::Document>& r) : rows(r) {
    for (size_t i = 0; i < rows.size(); ++i) {
      by_id.emplace(rows[i].id, i);
      if (rows[i].parent_id) children[*rows[i].parent_id].push_back(&rows[i]);
    }
  }

  const db::Document* find(std::string_view id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &rows[it->second];
  }

  // The compile children of a container: not excluded, not trashed, by
  // position (stable).
  std::vector<const db::Document*> compile_children(std::string_view id, const IdSet& excluded) const {
    auto it = children.find(id);
    if (it == children.end()) return {};
    std::vector<const db::Document*> out = db::collect_children_of_parent(it->second, id, excluded);
    std::stable_sort(out.begin(), out.end(),
                     [](const db::Document* a, const db::Document* b) { return a->position < b->position; });
    return out;
  }

  // Only direct children count: a scene nested inside another scene does not make this true for
  // the container above them both.
  bool has_scene_text(const db::Document& x, const IdSet& excluded) const {
    auto it = children.find(x.id);
    if (it == children.end()) return false;
    return !db::collect_scene_items_with_text(db::collect_children_of_parent(it->second, x.id, excluded)).empty();
  }
};

uint32_t words_of(std::string_view content, bool count_footnotes) {
  // A count of zero or less becomes 0 and one above UINT32_MAX is capped, so the narrowing cannot
  // wrap.
  const int64_t w = db::count_document_content(content, count_footnotes).words;
  return w <= 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(w, UINT32_MAX));
}

// Finds the first title page, in row order and not by position, directly under a part marked as a
// book; null when there is none. A part or a title page that is only on the path to a ticked
// document does not qualify.
const db::Document* title_page_of(const Binder& b, const db::Document& x, const IdSet& excluded,
                                  const IdSet& ancestors) {
  if (x.doc_type != "part" || !x.is_book || ancestors.count(x.id) != 0) return nullptr;
  auto it = b.children.find(x.id);
  if (it == b.children.end()) return nullptr;
  for (const db::Document* d : it->second)
    if (d->doc_type == "title_page" && ancestors.count(d->id) == 0 && db::has_parent_id(x.id, excluded, *d)) return d;
  return nullptr;
}

bool is_prologue_or_epilogue(const db::Document& d) {
  return d.doc_type == "chapter" && typst_markup::prologue_epilogue_kind(d).has_value();
}

// Compares with the last title noted and then replaces it. With nothing noted yet, the title
// counts as changed.
void note_title(WalkState& state, const std::string& name, bool& changed) {
  changed = !state.previous_chapter_title || *state.previous_chapter_title != name;
  state.previous_chapter_title = name;
}

// The sets, the output list and the state belong to the caller and are shared by the whole
// recursion; what differs from level to level is the container, the parent id passed as `current`,
// and the depth.
struct Walker {
  const Binder& b;
  const IdSet& excluded;
  const IdSet& ancestors;
  std::vector<CompileDocument>& out;
  WalkState& state;
  bool count_footnotes;
  int depth = 0;

  void walk(const std::string& container_id, const std::optional<std::string>& current) {
    // The binder is a tree; a corrupted one with a cycle must still end.
    if (depth > 256) return;
    ++depth;
    walk_level(container_id, current);
    --depth;
  }

  // Emits the container's merged chapter first, if there is one, then the children in position
  // order, each followed by its own descendants. `current` is the parent id that the records of
  // this level normally carry.
  void walk_level(const std::string& container_id, const std::optional<std::string>& current) {
    const db::Document* c = b.find(container_id);
    const auto kids = b.compile_children(container_id, excluded);

    // 1. Merge check.
    bool may_merge = false;
    // A folder can merge only if none of its children is a structural item. A chapter can merge
    // whatever it holds, and its children other than scenes are then handled one by one after the
    // merged record. Either way at least one scene with content is needed.
    if (c != nullptr && c->doc_type == "folder") {
      may_merge = !kids.empty() && std::none_of(kids.begin(), kids.end(), [](const db::Document* k) {
        return k->doc_type == "part" || k->doc_type == "folder" || k->doc_type == "chapter" ||
               is_front_matter_kind(k->doc_type) || is_back_matter_kind(k->doc_type);
      });
    } else if (c != nullptr && c->doc_type == "chapter") {
      may_merge = true;
    }
    bool merges = false;
    if (may_merge) {
      merges = std::any_of(kids.begin(), kids.end(),
                           [](const db::Document* k) { return k->doc_type == "scene" && !k->content.empty(); });
    }

    // 2. The merged chapter.
    if (merges) {
      std::optional<std::string> own;
      // The container's own text opens the merged chapter only if it has words. A container that
      // is merely on the path to a ticked document contributes its scenes but not its own text.
      if (ancestors.count(c->id) == 0 && !c->content.empty() && words_of(c->content, count_footnotes) > 0)
        own = c->content;
      std::vector<std::string> scenes;
      for (const db::Document* k : kids)
        if (k->doc_type == "scene" && !k->content.empty()) scenes.push_back(k->content);
      CompileDocument rec;
      rec.content = merge_scene_contents(own, scenes);
      if (is_prologue_or_epilogue(*c)) {
        // A prologue or epilogue leaves the counter alone and is identified by its kind and row
        // id: kind "prologue" on row "c7" gives "prologue-c7".
        rec.id = *c->chapter_kind + "-" + c->id;
        rec.chapter_kind = c->chapter_kind;
      } else {
        ++state.chapter_counter;
        rec.id = "chapter-" + std::to_string(state.chapter_counter);
        rec.chapter_number = state.chapter_counter;
      }
      note_title(state, c->name, rec.title_changed);
      rec.title = c->name;
      rec.doc_type = "chapter";
      rec.title_image_path = c->title_image_path;
      rec.show_heading = c->show_heading;
      rec.parent_id = current;
      rec.book_title = state.book_title;
      rec.word_count = words_of(rec.content, count_footnotes);
      rec.starts_chapter = true;
      rec.kind = CompileItemKind::Chapter;
      out.push_back(std::move(rec));
    }

    // 3. The children.
    for (const db::Document* xp : kids) {
      const db::Document& x = *xp;
      // The scene's text already stands in the merged chapter, so only what lies below the scene
      // is visited. An empty scene gets no record here either.
      if (merges && x.doc_type == "scene") {
        walk(x.id, current);
        continue;
      }
      if (x.doc_type == "part" && x.is_book) {
        // Set before the part's own record is built, so the part and what follows it carry this
        // title and the chapters count from 1 again. A part not marked as a book changes neither.
        state.book_title = x.name;
        state.chapter_counter = 0;
      }
      bool front = false;
      bool back = false;
      // Folders and chapters are not classed by name, so a chapter called "Introduction" stays a
      // numbered chapter.
      if (x.doc_type != "folder" && x.doc_type != "chapter") {
        const std::string lower = platform::to_lower_full(x.name);
        front = is_front_matter_kind(x.doc_type) || x.doc_type == "system_folder" || contains_any(lower, kFrontNames);
        back = is_back_matter_kind(x.doc_type) || contains_any(lower, kBackNames);
      }
      // Such a container gets no record in this loop; the walk into it emits either its merged
      // chapter or its scenes one by one.
      const bool scene_text =
          (x.doc_type == "folder" || x.doc_type == "chapter") && b.has_scene_text(x, excluded);
      // True for a row that is only on the path to a ticked document: it gets no record from this
      // loop, but it is still walked into.
      const bool held_back = ancestors.count(x.id) != 0;

      bool chapter_start = false;
      bool starts_chapter = false;
      std::optional<int32_t> number;
      std::optional<std::string> kind_text;
      if ((x.doc_type == "folder" || x.doc_type == "chapter") && !held_back) {
        if (words_of(x.content, count_footnotes) > 0) {
          if (is_prologue_or_epilogue(x)) {
            kind_text = x.chapter_kind;
            starts_chapter = true;
            chapter_start = !scene_text;
          } else if (scene_text) {
            // No number is taken here, because the walk into the container numbers the merged
            // chapter; taking one in both places would count the chapter twice.
            starts_chapter = true;
          } else {
            // Words of its own and no scene text make the row a whole chapter, so it takes the
            // next number and becomes the parent of what lies below it.
            ++state.chapter_counter;
            number = state.chapter_counter;
            starts_chapter = true;
            chapter_start = true;
          }
        }
      }

      CompileItemKind kind = CompileItemKind::Chapter;
      // The first match wins, so a part named "Appendix" becomes back matter and not a part.
      if (front) {
        kind = CompileItemKind::FrontMatter;
      } else if (back) {
        kind = CompileItemKind::BackMatter;
      } else if (x.doc_type == "part") {
        kind = CompileItemKind::Part;
      } else if (x.doc_type == "full_page_image") {
        kind = CompileItemKind::FullPageImage;
      } else if (x.doc_type == "scene") {
        kind = CompileItemKind::Scene;
      }

      bool title_changed = false;
      if (chapter_start) note_title(state, x.name, title_changed);

      // A book part with a title page is stood for by that page.
      const bool part_with_title_page = title_page_of(b, x, excluded, ancestors) != nullptr;
      std::string id = x.id;
      std::string title = x.name;
      std::optional<std::string> parent = current;
      if (x.doc_type == "title_page" && x.parent_id) {
        if (const db::Document* bp = b.find(*x.parent_id);
            bp != nullptr && title_page_of(b, *bp, excluded, ancestors) == &x) {
          // The title page takes over the id, the name and the parent of the part, which gets no
          // record itself. A parent with a system role is not named, so the page then has no
          // parent.
          id = bp->id;
          title = bp->name;
          parent.reset();
          if (bp->parent_id) {
            const db::Document* gp = b.find(*bp->parent_id);
            if (gp != nullptr && !gp->system_role) parent = bp->parent_id;
          }
        }
      }

      // Empty content drops only the types not listed here: an empty folder is left out, while an
      // empty part or scene keeps its record.
      const bool exportable_type = !x.content.empty() || x.doc_type == "part" || x.doc_type == "scene" ||
                                   x.doc_type == "chapter" || x.doc_type == "full_page_image" ||
                                   is_front_matter_kind(x.doc_type) || is_back_matter_kind(x.doc_type);
      if (!scene_text && !held_back && !part_with_title_page && x.doc_type != "note" && exportable_type) {
        CompileDocument rec;
        rec.id = std::move(id);
        rec.title = std::move(title);
        rec.content = x.content;
        rec.doc_type = x.doc_type;
        rec.title_image_path = x.title_image_path;
        rec.show_heading = x.show_heading;
        rec.parent_id = std::move(parent);
        rec.book_title = state.book_title;
        rec.word_count = words_of(x.content, count_footnotes);
        rec.chapter_kind = kind_text;
        rec.chapter_number = number;
        rec.is_front_matter = front;
        rec.is_back_matter = back;
        rec.starts_chapter = starts_chapter;
        rec.title_changed = title_changed;
        rec.kind = kind;
        out.push_back(std::move(rec));
      }

      if (x.doc_type == "scene" || x.doc_type == "folder" || x.doc_type == "chapter") {
        // Descendants name this row as their parent only if it started a chapter here; otherwise
        // they keep the parent passed in.
        walk(x.id, chapter_start ? std::optional<std::string>(x.id) : current);
      } else if (x.doc_type == "part") {
        // The part's id is right even when a title page stands for the part, since that page's
        // record carries the same id.
        walk(x.id, held_back ? current : std::optional<std::string>(x.id));
      }
    }
  }
};

Result<std::vector<CompileDocument>> collect(db::Connection& conn, const IdSet* ticked) {
  auto rows = db::load_all_documents(conn);
  if (!rows.ok()) return Err(rows.error());
  // Texts still stored as HTML are set as the editor would show them.
  for (auto& d : *rows)
    if (tiptap::is_html_content(d.content)) d.content = tiptap::stored_content_as_doc_json(d.content);
  auto folders = db::ensure_system_folders(conn);
  if (!folders.ok()) return Err(folders.error());

  IdSet ancestors;
  IdSet excluded{folders->notes, folders->research, folders->trash};
  for (const auto& d : *rows)
    if (d.excluded_from_compile) excluded.insert(d.id);

  if (ticked != nullptr) {
    std::unordered_map<std::string_view, std::string_view> parent_of;
    for (const auto& d : *rows)
      if (d.parent_id) parent_of.emplace(d.id, *d.parent_id);
    // Climbs from each ticked row towards the draft folder and notes the rows between. With A in
    // the draft, B in A and C in B, ticking only C notes B and then A. A ticked parent ends the
    // climb, because its own turn covers the rest.
    for (const std::string& t : *ticked) {
      std::string_view id = t;
      size_t steps = 0;
      while (steps++ <= rows->size()) {
        auto it = parent_of.find(id);
        if (it == parent_of.end()) break;
        id = it->second;
        if (id == folders->draft || ticked->count(std::string(id)) != 0) break;
        if (!ancestors.insert(std::string(id)).second) break;  // met before: the rest is known too
      }
    }
    // Ticking a folder does not bring in its children; each one has to be ticked itself or lie on
    // the path to a ticked row.
    for (const auto& d : *rows)
      if (ticked->count(d.id) == 0 && ancestors.count(d.id) == 0 && d.id != folders->draft) excluded.insert(d.id);
  }
  // An excluded row now takes its whole subtree with it. Ticking does not override this: a ticked
  // row below a row marked as excluded from compile stays out.
  excluded = close_excluded_set(std::move(excluded), *rows);

  std::vector<CompileDocument> out;
  WalkState state;
  walk_compile_items(folders->draft, *rows, excluded, ancestors, out, state, std::nullopt, conn.count_footnotes());
  for (auto& d : out) drop_repeated_title_heading(d);
  return out;
}

}  // namespace

Result<std::vector<CompileDocument>> collect_compile_documents(db::Connection& conn) { return collect(conn, nullptr); }

Result<std::vector<CompileDocument>> collect_included_documents(db::Connection& conn, const IdSet& ticked) {
  return collect(conn, &ticked);
}

// Records are appended to what `out` already holds, and numbering goes on from the counter in
// `state`, so a caller that wants a fresh count passes a fresh state.
void walk_compile_items(const std::string& container_id, const std::vector<db::Document>& rows,
                        const IdSet& excluded, const IdSet& ancestors, std::vector<CompileDocument>& out,
                        WalkState& state, const std::optional<std::string>& current, bool count_footnotes) {
  Binder b(rows);
  Walker w{b, excluded, ancestors, out, state, count_footnotes};
  w.walk(container_id, current);
}

IdSet close_excluded_set(IdSet set, const std::vector<db::Document>& rows) {
  // Repeated passes until one adds nothing; each pass adds every row whose
  // parent is already in the set (a fixed point, as restarting at the first
  // row after each addition would reach).
  bool added = true;
  // With A in the set and the rows listed as C (in B), then B (in A), the first pass adds B, the
  // second adds C and the third ends the loop.
  while (added) {
    added = false;
    for (const auto& d : rows) {
      if (d.parent_id && set.count(*d.parent_id) != 0 && set.insert(d.id).second) added = true;
    }
  }
  return set;
}

const db::Document* book_title_page_of_part(const db::Document& item, const std::vector<db::Document>& rows,
                                            const IdSet& excluded, const IdSet& ancestors) {
  Binder b(rows);
  return title_page_of(b, item, excluded, ancestors);
}

std::string merge_scene_contents(const std::optional<std::string>& own,
                                 const std::vector<std::string>& scene_contents) {
  json::Array nodes;
  auto append_nodes = [&](json::Value& doc) {
    if (json::Value* c = doc.is_object() ? doc.as_object().find("content") : nullptr; c && c->is_array())
      for (auto& n : c->as_array()) nodes.push_back(std::move(n));
  };
  if (own) {
    if (auto v = json::parse(*own); v.ok()) append_nodes(*v);
  }
  bool first = true;
  for (const std::string& sc : scene_contents) {
    // The rule goes between scenes only, not between the container's own text and the first scene:
    // own text O with scenes A and B gives O, A, rule, B. The attribute tells this rule from one
    // that is part of a scene's text.
    if (!first) {
      json::Object attrs;
      attrs.push_unique("parvel_scene_boundary", json::Value(true));
      json::Object rule;
      rule.push_unique("type", json::Value("horizontalRule"));
      rule.push_unique("attrs", json::Value(std::move(attrs)));
      nodes.push_back(json::Value(std::move(rule)));
    }
    first = false;
    auto v = json::parse(sc);
    if (!v.ok()) {
      std::fprintf(stderr, "[compile] WARNING: Could not parse scene JSON for merging; skipping scene\n");
      write_app_log("compile", "WARNING: Could not parse scene JSON for merging; skipping scene");
      continue;
    }
    append_nodes(*v);
  }
  json::Object doc;
  doc.push_unique("type", json::Value("doc"));
  doc.push_unique("content", json::Value(std::move(nodes)));
  return json::to_string(json::Value(std::move(doc)));
}

}  // namespace parvel::compile
