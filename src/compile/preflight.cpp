/*
 * Runs three passes over a book and gathers their findings in one list: image references, unfilled
 * placeholders, then the parent of each stored document. The first two passes read the collected
 * compile documents, while the third reads the raw database rows, because it looks at how
 * documents are nested. A failed read ends or narrows the checks instead of raising an error. The
 * placeholder test is shared with the export warnings, so both name the same placeholders for the
 * same documents and book details.
 */
#include "compile/preflight.hpp"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "compile/compile_document.hpp"
#include "db/documents.hpp"
#include "db/style_store.hpp"
#include "tiptap/copyright_placeholders.hpp"
#include "fonts/image_dirs.hpp"
#include "platform/app_log.hpp"

namespace parvel::compile {
namespace {

// Walks depth first and adds an object's own source before those of its members. An image object
// is descended into as well, so images nested inside it are found too.
void collect_srcs(const json::Value& v, std::vector<std::string>& out, int depth) {
  // Bounds the recursion so that deeply nested content cannot exhaust the stack; anything deeper
  // than 1024 levels is ignored silently.
  if (depth > 1024) return;
  if (const json::Array* a = v.if_array()) {
    for (const auto& e : *a) collect_srcs(e, out, depth + 1);
    return;
  }
  const json::Object* o = v.if_object();
  if (o == nullptr) return;
  const json::Value* type = o->find("type");
  const json::Value* attrs = o->find("attrs");
  if (type && type->is_string() && type->as_string() == "image" && attrs && attrs->is_object()) {
    const json::Value* src = attrs->as_object().find("src");
    if (src && src->is_string() && !src->as_string().empty()) out.push_back(src->as_string());
  }
  for (const auto& [k, child] : *o) collect_srcs(child, out, depth + 1);
}

// substr clamps to the length of `s`, so a text shorter than the prefix simply does not match.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The placeholders a document prints as they stand: only a copyright page has
// any filled from the book's details.
std::vector<std::string> placeholders_left(const CompileDocument& d, const theme_config::BookMetadata& meta) {
  return tiptap::unfilled_placeholders(d.content, d.doc_type == "copyright" ? meta : theme_config::BookMetadata{});
}

}  // namespace

std::vector<ExportWarning> placeholder_warnings(const std::vector<CompileDocument>& documents,
                                                const theme_config::BookMetadata& meta) {
  std::vector<ExportWarning> out;
  for (const auto& d : documents) {
    for (const auto& p : placeholders_left(d, meta)) {
      std::string fix = p == "[ISBN]"             ? "Fill in the ISBN in the book details, or delete it from the page."
                        : p == "[Publisher Name]" ? "Fill in the publisher in the book details, or delete it from the page."
                                                  : "Replace it on the page with your own text.";
      out.push_back({"placeholder",
                     "\u201c" + d.title + "\u201d still says \u201c" + p + "\u201d, which is printed as it stands. " + fix,
                     d.id});
    }
  }
  return out;
}

void collect_image_srcs_in_value(const json::Value& value, std::vector<std::string>& out) {
  collect_srcs(value, out, 0);
}

std::vector<PreflightIssue> run_preflight_checks(db::Connection& conn,
                                                 const std::optional<std::filesystem::path>& project_dir) {
  std::vector<PreflightIssue> issues;
  auto docs = collect_compile_documents(conn);
  // An empty list can therefore also mean that the documents could not be collected.
  if (!docs.ok()) return issues;

  // Image pass.
  for (const auto& d : *docs) {
    auto value = json::parse(d.content);
    // Content that does not parse is passed over by this pass only; the placeholder pass still
    // receives it.
    if (!value.ok()) continue;
    std::vector<std::string> srcs;
    collect_image_srcs_in_value(*value, srcs);
    for (auto& src : srcs) {
      if (starts_with(src, "http://") || starts_with(src, "https://")) {
        issues.push_back({"external_url", d.title, std::move(src)});
      } else if (project_dir) {
        // Without a project folder, local references are not checked at all. The move comes after
        // the lookup, which still needs the text.
        if (!fonts::resolve_project_image_path(*project_dir, src)) issues.push_back({"missing_file", d.title, std::move(src)});
      }
    }
  }

  // Placeholder pass.
  const auto style = db::load_project_style(conn);
  const theme_config::BookMetadata meta = style.ok() ? style->book_metadata : theme_config::BookMetadata{};
  for (const auto& d : *docs)
    for (auto& p : placeholders_left(d, meta)) issues.push_back({"placeholder", d.title, std::move(p)});

  // Structure pass.
  auto rows = db::load_all_documents(conn);
  auto folders = db::ensure_system_folders(conn);
  // Image and placeholder findings gathered so far are still returned; only the structure pass is
  // dropped.
  if (!rows.ok() || !folders.ok()) {
    const std::string msg = std::string("structure check skipped \u2014 get_all_documents: ") +
                            (rows.ok() ? "ok" : "ERR") + ", get_system_folder_ids: " + (folders.ok() ? "ok" : "ERR");
    std::fprintf(stderr, "[preflight] %s\n", msg.c_str());
    write_app_log("preflight", msg);
    return issues;
  }
  std::unordered_set<std::string> excluded{folders->notes, folders->research, folders->trash};
  for (const auto& d : *rows)
    if (d.excluded_from_compile) excluded.insert(d.id);
  // Called once the system folders and the flagged rows are all in the set, since it works from
  // that starting set and the parent links in the rows.
  excluded = close_excluded_set(std::move(excluded), *rows);
  // The keys are views into the ids held by `rows`, and the values point at its elements, so
  // `rows` must not change while the map is in use.
  std::unordered_map<std::string_view, const db::Document*> by_id;
  for (const auto& d : *rows) by_id.emplace(d.id, &d);

  size_t count = 0;
  for (const auto& d : *rows) {
    if (excluded.count(d.id) != 0) continue;
    if (d.system_role && *d.system_role == "trash") continue;
    if (!d.parent_id) continue;
    auto it = by_id.find(*d.parent_id);
    // A parent id that matches no row is not reported here.
    if (it == by_id.end()) continue;
    const db::Document& parent = *it->second;
    if (excluded.count(parent.id) != 0) continue;
    if (parent.system_role) continue;
    // Parents of these types are accepted. A document under a "title_page" parent, for instance,
    // is reported, while one under a "chapter" is not.
    if (parent.doc_type == "part" || parent.doc_type == "scene" || parent.doc_type == "folder" ||
        parent.doc_type == "chapter")
      continue;
    issues.push_back({"orphaned_under_scene", d.name, parent.name});
    ++count;
  }
  // The count goes to stderr even when it is zero; the app log gets a line only when something was
  // found.
  std::fprintf(stderr, "[preflight] structure check: %zu doc(s) under a non-container parent\n", count);
  if (count > 0)
    write_app_log("preflight", "structure check: " + std::to_string(count) + " doc(s) under a non-container parent");
  return issues;
}

}  // namespace parvel::compile
