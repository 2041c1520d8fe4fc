#include "compile/markdown_export.hpp"
#include "compile/deep_nesting.hpp"

#include <algorithm>
#include <functional>

#include "compile/compile_core.hpp"
#include "db/collections.hpp"
#include "db/collections_writers.hpp"
#include "db/counting.hpp"
#include "fonts/image_dirs.hpp"
#include "platform/replace_file.hpp"
#include "platform/clock.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::compile {
namespace fs = std::filesystem;
namespace uni = tiptap::uni;

namespace {

constexpr std::string_view kMissingImageTarget = "missing-image";

// The last part of a picture source ("/" and "\" separate parts; trailing
// separators do not count).
std::string_view last_component(std::string_view source) {
  while (!source.empty() && (source.back() == '/' || source.back() == '\\')) source.remove_suffix(1);
  size_t cut = source.find_last_of("/\\");
  return cut == std::string_view::npos ? source : source.substr(cut + 1);
}

// Lines split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> text_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Replaces every "](<source>)" in one pass, so that a replacement is never
// matched again by a later source.
std::string relink_images(std::string_view text, const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t at = text.find("](", i);
    if (at == std::string_view::npos) break;
    out.append(text.substr(i, at + 2 - i));
    i = at + 2;
    for (const auto& [source, target] : targets) {
      if (text.compare(i, source.size(), source) == 0 && i + source.size() < text.size() &&
          text[i + source.size()] == ')') {
        out += target;
        i += source.size();
        break;
      }
    }
  }
  out.append(text.substr(i));
  return out;
}

// A path made canonical; for one that does not exist yet, its nearest
// existing ancestor made canonical with the rest appended.
std::optional<fs::path> canonical_or_ancestor(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  fs::path existing = abs;
  std::vector<fs::path> rest;
  while (!fs::exists(fs::symlink_status(existing, ec))) {
    if (!existing.has_relative_path()) return std::nullopt;
    rest.push_back(existing.filename());
    existing = existing.parent_path();
  }
  fs::path out = fs::canonical(existing, ec);
  if (ec) return std::nullopt;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) out /= *it;
  return out.lexically_normal();
}

bool has_path_prefix(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

std::string zero_padded(size_t n, size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Binder children of a parent, the Trash left out, by position (stable).
std::vector<const db::Document*> binder_children(const std::vector<db::Document>& docs, const std::string& parent_id) {
  std::vector<const db::Document*> kids = db::collect_children_outside_trash(docs, parent_id);
  std::stable_sort(kids.begin(), kids.end(),
                   [](const db::Document* a, const db::Document* b) { return a->position < b->position; });
  return kids;
}

bool has_children(const std::vector<db::Document>& docs, const std::string& id) {
  return std::any_of(docs.begin(), docs.end(), [&](const db::Document& d) { return d.parent_id && *d.parent_id == id; });
}

// Copies a research document's file; false when it is not copied. Only a
// stored path that stays inside the project folder is followed, so a project
// brought in from elsewhere cannot carry private files into a shared export.
bool copy_research_file(const fs::path& project_dir, const db::Document& doc, const fs::path& target) {
  if (!is_contained_relative_path(doc.file_path)) return false;
  std::error_code ec;
  const fs::path root = fs::canonical(project_dir, ec);
  if (ec) return false;
  const fs::path source = fs::canonical(root / doc.file_path, ec);
  if (ec || !has_path_prefix(source, root) || !fs::is_regular_file(source, ec)) return false;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// The research file's name in the export: the base name, with the source's
// extension added unless the name already ends with it.
std::string research_target_name(const std::string& base, const std::string& file_path) {
  const std::string ext = fs::path(file_path).extension().string();
  if (ext.size() <= 1) return base;
  if (base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0) return base;
  return base + ext;
}

bool wants_markdown_file(const db::Document& doc, bool has_kids, bool count_footnotes) {
  if (!has_kids) return true;
  if (db::count_document_content(doc.content, count_footnotes).words > 0) return true;
  return doc.content.find("\"image\"") != std::string::npos || doc.content.find("footnoteRef") != std::string::npos;
}

}  // namespace

bool is_contained_relative_path(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // a drive
  size_t start = 0;
  bool any = false;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") any = true;
    start = end + 1;
  }
  return any;
}

std::optional<std::string> export_image_reference(MarkdownImageContext& ctx, std::string_view source) {
  std::string name(last_component(source));
  if (name.empty() || name == "..") return std::nullopt;
  if (ctx.copied_names.count(name)) return name;
  std::optional<fs::path> found = fonts::resolve_project_image_path(ctx.project_dir, name);
  if (!found) {
    ctx.missing.push_back(std::move(name));
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(ctx.images_dir, ec);
  if (ec) return std::nullopt;
  fs::copy_file(*found, ctx.images_dir / name, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    ctx.missing.push_back(std::move(name));
    return std::nullopt;
  }
  ctx.copied_names.insert(name);
  return name;
}

std::string document_to_markdown(MarkdownImageContext& ctx, const db::Document& doc, std::string_view link_prefix,
                                 uint64_t& note_counter, unsigned title_depth) {
  // Nesting past the reader's depth is written flat rather than lost.
  std::string deep = doc.content;
  const bool flattened = flatten_deep_nesting(deep);
  const tiptap::TiptapDoc parsed = tiptap::parse_doc_json(flattened ? deep : doc.content);
  auto [text, notes] = tiptap::doc_to_markdown_with_notes(parsed, note_counter, title_depth);
  note_counter += notes;

  std::string out;
  if (doc.title_image_path && !doc.title_image_path->empty()) {
    if (auto name = export_image_reference(ctx, *doc.title_image_path)) {
      out += "![](";
      out.append(link_prefix);
      out += *name;
      out += ")\n\n";
    }
  }

  std::vector<std::string> sources;
  for (const auto& n : parsed.content) tiptap::collect_image_srcs(n, sources);
  std::vector<std::pair<std::string, std::string>> targets;
  for (auto& source : sources) {
    auto name = export_image_reference(ctx, source);
    targets.emplace_back(std::move(source), name ? std::string(link_prefix) + *name : std::string(kMissingImageTarget));
  }
  out += targets.empty() ? text : relink_images(text, targets);
  return out;
}

Status draft_to_markdown(db::Connection& conn, const fs::path& project_dir, const fs::path& output_path,
                         const IdSet* ticked) {
  PARVEL_TRY(auto docs, db::load_all_documents(conn));
  PARVEL_TRY(auto folders, db::ensure_system_folders(conn));

  std::string stem = output_path.stem().string();
  if (stem.empty()) stem = "export";
  const std::string images_name = stem + " images";
  const fs::path out_dir = output_path.has_parent_path() ? output_path.parent_path() : fs::path(".");
  std::string prefix;
  for (char c : images_name) {
    if (c == ' ') prefix += "%20";
    else prefix += c;
  }
  prefix += '/';

  MarkdownImageContext ctx{out_dir / images_name, project_dir, {}, {}};
  uint64_t note_counter = 0;
  uint64_t written = 0;
  std::string text;
  tiptap::append_doc_tree_markdown<db::Document>(
      docs, folders.draft, 1, ticked,
      [&](const db::Document& d, unsigned depth) { return document_to_markdown(ctx, d, prefix, note_counter, depth); },
      text, written);
  if (written == 0) return Err(std::string(kEmptyDraftError));

  uni::trim_end_in_place(text);
  text += '\n';
  if (auto st = platform::replace_file(output_path, text); !st.ok()) return Err("Failed to write file: " + st.error());
  return {};
}

Status export_markdown_tree(const std::vector<db::Document>& docs, const std::string& parent_id, const fs::path& target,
                            unsigned depth, const fs::path& project_dir, MarkdownImageContext& ctx,
                            MarkdownTreeCounters& counters) {
  // A damaged binder whose parent links form a loop enters each item once.
  std::unordered_set<std::string> entered{parent_id};
  // Footnote bodies never decide: a document with a note gets its file anyway.
  const bool count_footnotes = true;
  std::function<Status(const std::string&, const fs::path&, unsigned)> level =
      [&](const std::string& pid, const fs::path& folder, unsigned d) -> Status {
    const auto kids = binder_children(docs, pid);
    const size_t width = kids.size() > 99 ? 3 : 2;
    std::string prefix;
    for (unsigned i = 0; i < d; ++i) prefix += "../";
    prefix += "images/";
    size_t number = 0;
    for (const db::Document* c : kids) {
      ++number;
      if (!entered.insert(c->id).second) continue;
      const std::string base = zero_padded(number, width) + " " + db::safe_file_stem(c->name);
      if (c->doc_type == "imported" && !c->file_path.empty()) {
        if (copy_research_file(project_dir, *c, folder / research_target_name(base, c->file_path)))
          ++counters.files;
        else
          counters.missing_files.push_back(c->name);
        continue;
      }
      const bool kids_below = has_children(docs, c->id);
      if (wants_markdown_file(*c, kids_below, count_footnotes)) {
        std::string md = "# ";
        md.append(uni::trim(c->name));
        md += "\n\n";
        if (std::string_view synopsis = uni::trim(c->synopsis); !synopsis.empty()) {
          for (std::string_view line : text_lines(synopsis)) {
            md += "> ";
            md.append(line);
            md += '\n';
          }
          md += '\n';
        }
        uint64_t notes = 0;
        const std::string body = document_to_markdown(ctx, *c, prefix, notes);
        if (std::string_view t = uni::trim(body); !t.empty()) {
          md.append(t);
          md += '\n';
        }
        if (std::string_view n = uni::trim(c->notes); !n.empty()) {
          md += "\n## Notes\n\n";
          md.append(n);
          md += '\n';
        }
        PARVEL_CHECK(platform::replace_file(folder / (base + ".md"), md));
        ++counters.documents;
      }
      if (kids_below) {
        const fs::path sub = folder / base;
        std::error_code ec;
        fs::create_directory(sub, ec);
        if (ec) return Err(platform::error_code_text(ec));
        PARVEL_CHECK(level(c->id, sub, d + 1));
      }
    }
    return {};
  };
  return level(parent_id, target, depth);
}

Result<db::MarkdownExportSummary> export_markdown_folder(db::Connection& conn, const fs::path& project_dir,
                                                         const fs::path& dest_dir, std::string_view title) {
  const auto dest = canonical_or_ancestor(dest_dir);
  std::error_code ec;
  const fs::path project = fs::canonical(project_dir, ec);
  if (dest && !ec && has_path_prefix(*dest, project)) return Err(std::string(kMarkdownOutsideProjectError));

  const std::string date = platform::local_time_now("%Y-%m-%d");
  const std::string name = db::safe_file_stem(title) + " (Parvel export " + date + ")";
  fs::path folder = dest_dir / name;
  for (int n = 2; fs::exists(fs::symlink_status(folder, ec)); ++n) folder = dest_dir / (name + " " + std::to_string(n));
  fs::create_directories(folder, ec);
  if (ec)
    return Err("Could not create " + platform::path_to_text_lossy(folder) + ": " + platform::error_code_text(ec));

  PARVEL_TRY(auto docs, db::load_all_documents(conn));
  PARVEL_TRY(auto folders, db::ensure_system_folders(conn));

  MarkdownImageContext ctx{folder / "images", project_dir, {}, {}};
  MarkdownTreeCounters counters;
  const std::pair<const char*, const std::string*> roots[] = {
      {"Draft", &folders.draft}, {"Research", &folders.research}, {"Notes", &folders.notes}};
  for (const auto& [sub_name, id] : roots) {
    const fs::path sub = folder / sub_name;
    fs::create_directory(sub, ec);
    if (ec) return Err(platform::error_code_text(ec));
    PARVEL_CHECK(export_markdown_tree(docs, *id, sub, 1, project_dir, ctx, counters));
  }

  db::MarkdownExportSummary summary;
  summary.folder = platform::path_to_text_lossy(folder);
  summary.documents = counters.documents;
  summary.files = counters.files;
  summary.images = ctx.copied_names.size();
  summary.missing = std::move(counters.missing_files);
  summary.missing.insert(summary.missing.end(), std::make_move_iterator(ctx.missing.begin()),
                         std::make_move_iterator(ctx.missing.end()));
  return summary;
}

}  // namespace parvel::compile
