/*
 * Reads Markdown files and folders and turns them into project documents, either as a manuscript
 * of folders, chapters and scenes or as a tree of notes. An import runs in two steps: a walk reads
 * and converts the Markdown into a plan in memory, then the plan is inserted into the database.
 * The manuscript walk takes its order from list_import_entries and nests PlannedDocument values.
 * The notes walk fills flat rows whose ids exist before conversion, so that notes can link to each
 * other. One FolderVisits goes along with a walk and bounds it, while MarkdownFolderImport carries
 * the picture index, the line-break setting and the written files.
 */
#include "ingest/markdown_folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/import_archive.hpp"
#include "ingest/import_records.hpp"
#include "ingest/markdown_import.hpp"
#include "ingest/research_items.hpp"
#include "ingest/text_patterns.hpp"
#include "platform/app_log.hpp"
#include "platform/ascii.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;
using tiptap::TiptapNode;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// None stands for a name that is not valid UTF-8. Callers choose what that means: no extension, an
// empty stem, or an entry that is kept under its raw bytes.
std::optional<std::string> utf8_name(const fs::path& p) {
  const std::string s = p.string();
  if (!platform::is_valid_utf8(s)) return std::nullopt;
  return s;
}

// A folder's identity, to enter each folder once however links lead to it.
std::optional<std::pair<uint64_t, uint64_t>> folder_identity(const fs::path& folder) {
  struct stat st {};
  // A folder that cannot be examined has no identity, and enter() refuses it for that reason.
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// The stack holds the folders from the start of the walk down to the current one, not all that
// were ever seen, so a folder that was left may be entered again. Each enter() that answers true
// needs one leave(); a refused one must have none, or the parent's entry would be popped instead.
class FolderVisits {
 public:
  // True when the folder may be entered: not entered before on this path, not
  // too deep.
  bool enter(const fs::path& folder) {
    // With kMaxFolderDepth folders open the next one is refused, which callers treat like a folder
    // with nothing in it, not as an error.
    if (stack_.size() >= kMaxFolderDepth) return false;
    auto id = folder_identity(folder);
    if (!id || std::find(stack_.begin(), stack_.end(), *id) != stack_.end()) return false;
    stack_.push_back(*id);
    return true;
  }
  void leave() { stack_.pop_back(); }
  size_t depth() const { return stack_.size(); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> stack_;
};

// The walks take what lies in the chosen folder itself: a link (to a file, a
// folder or the folder's own parent) is never followed, and pipes, devices
// and sockets are no notes.
bool is_folder(const fs::path& p) {
  // symlink_status looks at the entry itself and not at what a link points to, so a link to a
  // folder answers false. The error code keeps a failing look-up from throwing; it then answers
  // false as well.
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

bool is_plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// The visible entries in the folder's own order (enough for a yes or no).
std::vector<fs::path> list_dir_unsorted(const fs::path& folder) {
  // A folder that cannot be opened gives an empty list, the same as an empty folder. Names are
  // compared as raw bytes here, since only the leading dot matters.
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".")) out.push_back(it->path());
  }
  return out;
}

// Takes the caller's visits instead of starting afresh, so the depth limit counts from the start
// of the outer walk. A refused folder answers false.
bool has_markdown(const fs::path& folder, FolderVisits& visits) {
  if (!visits.enter(folder)) return false;
  bool found = false;
  // Files first: a folder of notes answers without looking deeper.
  const auto entries = list_dir_unsorted(folder);
  for (const auto& e : entries) {
    if (is_markdown_file(e)) {
      found = true;
      break;
    }
  }
  // Once a file was found this runs over an empty list, so no subfolder is opened and control
  // still reaches leave() below.
  for (const auto& e : found ? std::vector<fs::path>() : entries) {
    if (is_markdown_file(e) || (is_folder(e) && has_markdown(e, visits))) {
      found = true;
      break;
    }
  }
  visits.leave();
  return found;
}

bool is_image_name(const fs::path& p) {
  const auto ext = utf8_name(p.extension());
  // The extension includes its dot, so fewer than two characters means there is none or that the
  // name ends in a bare dot.
  if (!ext || ext->size() < 2) return false;
  const std::string e = platform::ascii_lower(ext->substr(1));
  for (const char* x : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "tif", "tiff"})
    if (e == x) return true;
  return false;
}

// Fills the index with lower-cased file names, without their folders. emplace keeps the entry
// already there, so of "a/Map.png" and "b/map.PNG", both under "map.png", the one met first in
// sorted order wins. Subfolders are walked where they stand in that order, between the files, so a
// picture deeper down can come before one beside it.
void index_images(const fs::path& folder, std::map<std::string, fs::path>& index, FolderVisits& visits) {
  if (!visits.enter(folder)) return;
  for (const auto& e : list_dir_sorted(folder)) {
    if (is_folder(e)) {
      index_images(e, index, visits);
    } else if (is_image_name(e) && is_plain_file(e)) {
      // The same lower-casing as the look-up's.
      if (auto name = utf8_name(e.filename())) index.emplace(platform::ascii_lower(*name), e);
    }
  }
  visits.leave();
}

// Strips whole runs of either quote from both ends without checking that they pair up: '"Rain"' in
// both kinds of quotes becomes Rain, and James' loses its last mark. Blanks inside the quotes
// stay.
std::string without_quotes(std::string_view s) {
  s = uni::trim(s);
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return std::string(s);
}

// The pieces are views into the text, which has to outlive them. The result has at least one
// element, because an empty text gives one empty line; "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The test is <= so that a text ending in a line break still yields the empty line after it.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == text.size()) break;
    start = nl + 1;
  }
  return out;
}

std::string_view drop_bom(std::string_view s) { return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s; }

// A tab counts as one column, the same as a space, and the result is also an index into the line.
size_t leading_white(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

// Works byte by byte. The bytes of a character beyond ASCII are never in the list, so they pass
// through unchanged.
std::string regex_literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool same_scene_name(std::string_view stem, std::string_view scene) {
  return stem.size() == scene.size() && platform::ascii_iequal(stem, scene);
}

// A name that is not UTF-8 becomes an empty stem. It matches no scene of an index, since
// parse_longform_index drops empty names.
std::string file_stem_text(const fs::path& p) { return utf8_name(p.stem()).value_or(""); }

// Only a file that opens with "---" can be an index note: the rest of a
// folder's notes are not read twice.
bool starts_with_front_matter(const fs::path& file) {
  if (!is_plain_file(file)) return false;
  std::ifstream in(file, std::ios::binary);
  // Eight bytes have room for a byte-order mark (3), two blanks and the three dashes.
  char head[8] = {};
  in.read(head, sizeof head);
  std::string_view h(head, static_cast<size_t>(in.gcount()));
  h = drop_bom(h);
  while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
  // Fewer than three characters left means that the file is tiny or that blanks used up the head.
  // That is no answer either way, so the file counts as a candidate and parse_longform_index
  // decides on its full text.
  return h.starts_with("---") || h.size() < 3;
}

}  // namespace

// Hidden entries are left out, but a name that is not UTF-8 is kept even when it starts with a
// dot. A folder that cannot be opened gives an empty list. This order decides the order of
// chapters and scenes, and which of two pictures of the same name is indexed.
std::vector<fs::path> list_dir_sorted(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (auto name = utf8_name(p.filename()); name && name->starts_with(".")) continue;
    out.push_back(p);
  }
  std::vector<std::pair<std::string, fs::path>> keyed;
  // std::move is only a cast here. The path is emptied inside emplace_back, after both arguments
  // are worked out, so the display name is still read from the whole path. The keys are made once
  // per entry instead of at each comparison.
  for (auto& p : out) keyed.emplace_back(path_display_name(p), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return natural_compare(x.first, y.first) < 0; });
  out.clear();
  for (auto& [k, p] : keyed) out.push_back(std::move(p));
  return out;
}

// Looks at the disk as well as the name: a link or a folder called "x.md" is no Markdown file.
bool is_markdown_file(const fs::path& path) {
  if (!is_plain_file(path)) return false;
  const auto ext = utf8_name(path.extension());
  if (!ext || ext->size() < 2) return false;
  const std::string e = platform::ascii_lower(ext->substr(1));
  return e == "md" || e == "markdown";
}

bool dir_has_markdown(const fs::path& folder) {
  FolderVisits visits;
  return has_markdown(folder, visits);
}

std::string strip_order_prefix(std::string_view text) {
  // One to four digits count as an order number only when a separator or blanks follow and then a
  // letter. "03 - The Storm" becomes "The Storm" and "12.Rain" becomes "Rain", while "1984", "7 11
  // Shop" and the five digits of "20230 Notes" stay as they are.
  static const TextPattern prefix("^\\d{1,4}(?:\\s*[-._)]\\s*|\\s+)(\\p{L}.*)$");
  const std::string_view t = uni::trim(text);
  if (auto m = prefix.match(t)) return std::string(uni::trim((*m)[1].value_or("")));
  return std::string(t);
}

std::optional<LongformIndex> parse_longform_index(std::string_view raw) {
  // The lines and keys below are views into this string. What goes into the index is copied out,
  // so nothing points here after the return.
  const std::string text = platform::to_valid_utf8(drop_bom(raw));
  if (text.empty()) return std::nullopt;
  const auto lines = split_lines(text);
  if (uni::trim(lines[0]) != "---") return std::nullopt;
  std::vector<std::string_view> front;
  // Without a closing line the rest of the note is taken as front matter.
  for (size_t i = 1; i < lines.size() && uni::trim(lines[i]) != "---"; ++i) front.push_back(lines[i]);
  bool longform = false, drafts = false;
  for (auto l : front) {
    // Only the end is trimmed, so these two keys count just at the very start of a line; the same
    // word nested under another key does not make the note an index.
    const std::string_view t = uni::trim_end(l);
    longform = longform || t == "longform:";
    drafts = drafts || t == "drafts:";
  }
  if (!longform) {
    // An empty index is different from none: the note is recognised, so list_import_entries leaves
    // it out of the book, but it names no scenes.
    if (drafts && text.find("managed by Longform") != std::string::npos) return LongformIndex{};
    return std::nullopt;
  }
  LongformIndex index;
  for (size_t i = 0; i < front.size(); ++i) {
    const std::string_view line = uni::trim(front[i]);
    const size_t colon = line.find(':');
    const std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? "" : uni::trim(line.substr(colon + 1));
    if (key == "sceneFolder") {
      index.scene_folder = without_quotes(value);
      continue;
    }
    // Only a list on the following lines is read. A value on the key's own line, as in "scenes:
    // [a, b]", makes the key pass unused.
    if ((key != "scenes" && key != "ignoredFiles") || !value.empty()) continue;
    const bool scenes = key == "scenes";
    const size_t key_indent = leading_white(front[i]);
    // The column where the first item's name starts. The other levels are measured from it, so the
    // indent of the list as a whole does not matter.
    std::optional<size_t> base;
    while (i + 1 < front.size()) {
      const std::string_view item = front[i + 1];
      const size_t indent = leading_white(item);
      // The list ends at the first line that is blank, is not indented deeper than its key or does
      // not start with a dash. That line is not consumed, so the outer loop still reads it as a
      // possible key.
      if (indent <= key_indent || indent >= item.size() || item[indent] != '-') break;
      ++i;
      size_t col = indent;
      // Nested dashes on one line each push the name further right. After a first item "  - One"
      // (name at column 4), both "  - - Two" and "    - Three" have their name at column 6 and so
      // get level (6 - 4) / 2 = 1.
      while (col < item.size() && item[col] == '-') {
        ++col;
        while (col < item.size() && (item[col] == ' ' || item[col] == '\t')) ++col;
      }
      // Set before the check for an empty name, so a blank first item still fixes level 0 for
      // those after it.
      if (!base) base = col;
      const std::string name = without_quotes(item.substr(col));
      if (name.empty()) continue;
      // A name left of the first one gets level 0; without this test the unsigned subtraction
      // would wrap to a huge level.
      if (scenes) index.scenes.push_back({name, col < *base ? 0u : static_cast<uint32_t>((col - *base) / 2)});
      else index.ignored_files.push_back(name);
    }
  }
  return index;
}

// Puts one folder into import order. The scenes an index note names come first, in its order and
// with its levels, then the other files of the scene folder, then the remaining files and folders
// in sorted order. Ignored files and the index notes themselves are left out. Without an index
// note the sorted order alone remains, at level 0.
std::vector<FolderEntry> list_import_entries(const fs::path& folder) {
  const std::vector<fs::path> entries = list_dir_sorted(folder);
  std::vector<fs::path> index_notes;
  std::optional<LongformIndex> index;
  for (const auto& e : entries) {
    if (!is_markdown_file(e) || !starts_with_front_matter(e)) continue;
    auto bytes = platform::read_regular_file_at_most(e, kMaxMarkdownBytes);
    // A file that cannot be read or is over the limit is not taken as an index. It stays an
    // ordinary entry, and the reading of its text later deals with it.
    if (!bytes.ok() || !*bytes) continue;
    auto parsed = parse_longform_index(**bytes);
    if (!parsed) continue;
    index_notes.push_back(e);
    // With several index notes the first that names scenes wins, and if none does the last one
    // read is used. All of them are kept out of the text.
    if (!index || index->scenes.empty()) index = std::move(parsed);
  }
  std::optional<fs::path> scene_folder;
  if (index && index->scene_folder) {
    // Leading slashes have to go: joining an absolute path to the folder would replace the folder
    // instead of extending it.
    std::string_view sf = *index->scene_folder;
    while (!sf.empty() && (sf.front() == '/' || sf.front() == '\\')) sf.remove_prefix(1);
    while (!sf.empty() && (sf.back() == '/' || sf.back() == '\\')) sf.remove_suffix(1);
    if (!sf.empty() && sf != "." && is_folder(folder / fs::u8path(sf))) scene_folder = folder / fs::u8path(sf);
  }
  std::vector<fs::path> candidates;
  for (const auto& e : scene_folder ? list_dir_sorted(*scene_folder) : entries)
    if (is_markdown_file(e)) candidates.push_back(e);
  // The index notes start out as used, so neither a scene name nor the final loop can bring them
  // in as text.
  std::set<fs::path> used(index_notes.begin(), index_notes.end());
  std::vector<FolderEntry> out;
  if (index) {
    for (const auto& scene : index->scenes) {
      // A scene takes the first unused file whose stem matches, and a scene without a file is
      // passed over. Because a taken file is marked, a name listed twice needs two files, such as
      // "One.md" and "one.markdown".
      for (const auto& c : candidates) {
        if (used.count(c) || !same_scene_name(file_stem_text(c), scene.name)) continue;
        used.insert(c);
        out.push_back({c, false, scene.level});
        break;
      }
    }
    std::vector<std::unique_ptr<TextPattern>> patterns;
    for (const auto& pat : index->ignored_files) {
      // The parts between stars are escaped and each star becomes ".*", so the pattern "old.*"
      // turns into "(?i)^old\..*$". It has to match the whole stem, without the extension.
      std::string expr;
      size_t start = 0;
      while (true) {
        const size_t star = pat.find('*', start);
        expr += regex_literal(std::string_view(pat).substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos) break;
        expr += ".*";
        start = star + 1;
      }
      patterns.push_back(std::make_unique<TextPattern>("(?i)^" + expr + "$"));
    }
    // Runs after the scenes were taken, so a file that is both a scene and ignored stays in the
    // book.
    for (const auto& c : candidates) {
      if (used.count(c)) continue;
      const std::string stem = file_stem_text(c);
      for (const auto& p : patterns)
        if (p->match(stem)) {
          used.insert(c);
          break;
        }
    }
    // Without a scene folder the candidates left over are entries of the folder itself, and the
    // loop below adds them.
    if (scene_folder)
      for (const auto& c : candidates)
        if (!used.count(c)) {
          used.insert(c);
          out.push_back({c, false, 0});
        }
  }
  for (const auto& e : entries) {
    // The scene folder's files are listed above already; taking its entry too would bring them in
    // a second time.
    if (used.count(e) || (scene_folder && e == *scene_folder)) continue;
    if (is_markdown_file(e)) out.push_back({e, false, 0});
    else if (is_folder(e) && dir_has_markdown(e)) out.push_back({e, true, 0});
  }
  return out;
}

// Splits a note into its body and the title in its front matter. Text that does not pass as front
// matter comes back complete, apart from a byte-order mark, and without a title. When front matter
// is cut off, the body is joined again with plain "\n", so "\r\n" line ends do not survive there.
std::pair<std::string, std::optional<std::string>> read_front_matter_title(std::string_view raw) {
  const std::string_view text = drop_bom(raw);
  if (text.empty()) return {"", std::nullopt};
  const size_t first_nl = text.find('\n');
  std::string_view first = text.substr(0, first_nl);
  if (first.ends_with('\r')) first.remove_suffix(1);
  const auto whole = std::make_pair(std::string(text), std::optional<std::string>());
  if (uni::trim(first) != "---" || first_nl == std::string_view::npos) return whole;
  const auto lines = split_lines(text.substr(first_nl + 1));
  std::optional<size_t> close;
  // The closing line must be among the first 200 lines after the opening one. Otherwise the
  // opening dashes are taken for a rule drawn in the text.
  for (size_t i = 0; i < lines.size() && i < 200; ++i) {
    const std::string_view t = uni::trim(lines[i]);
    if (t == "---" || t == "...") {
      close = i;
      break;
    }
  }
  if (!close) return whole;
  std::optional<std::string> title;
  for (size_t i = 0; i < *close; ++i) {
    const std::string_view l = lines[i];
    const std::string_view t = uni::trim(l);
    // A rough test for YAML: blank lines, comments, list items, indented lines and lines with a
    // colon pass. One line that does not, such as "It was night" between two rules, makes the
    // whole text stay as body, so prose is not lost.
    const bool yaml = t.empty() || t.starts_with("#") || t.starts_with("- ") || t.find(':') != std::string_view::npos ||
                      l.starts_with(" ") || l.starts_with("\t");
    if (!yaml) return whole;
    if (!title && t.starts_with("title:")) {
      std::string v = without_quotes(t.substr(6));
      title = v.empty() ? std::optional<std::string>() : std::optional<std::string>(std::move(v));
      // An empty string marks a title line that was seen but held nothing, which keeps a later
      // title line from taking its place. After the loop it is turned into none, so the caller
      // falls back to the file's name.
      if (!title) title = std::string();  // the first title line decides
    }
  }
  if (title && title->empty()) title.reset();
  std::string body;
  // The text after the closing line; a final line ending is not kept.
  std::vector<std::string_view> rest(lines.begin() + static_cast<long>(*close) + 1, lines.end());
  if (!rest.empty() && rest.back().empty()) rest.pop_back();
  for (size_t i = 0; i < rest.size(); ++i) body += (i ? "\n" : "") + std::string(rest[i]);
  return {std::move(body), std::move(title)};
}

void index_image_attachments(const fs::path& folder, std::map<std::string, fs::path>& index) {
  FolderVisits visits;
  index_images(folder, index, visits);
}

Result<std::string> read_markdown_file(const fs::path& path) {
  // What is no plain file or cannot be read counts as empty text, so the import goes on. Only a
  // file over the size limit is an error: the read then succeeds but holds no bytes.
  if (!is_plain_file(path)) return std::string();
  auto bytes = platform::read_regular_file_at_most(path, kMaxMarkdownBytes);
  if (!bytes.ok()) return std::string();
  if (!*bytes) return Err(platform::path_to_text_lossy(path.filename()) + " is too large to import (more than 64 MB)");
  return platform::to_valid_utf8(**bytes);
}

// ---- The folder-tree import ----

Result<std::vector<MarkdownSection>> split_markdown_file(MarkdownFolderImport& ctx, const fs::path& file, bool split) {
  PARVEL_TRY(std::string text, read_markdown_file(file));
  auto [body, fm_title] = read_front_matter_title(text);
  // The title is settled in three steps: the file's name, replaced by the front matter's title
  // when there is one, replaced again by a level-1 heading that stands before any other content.
  const std::string file_title = fm_title ? *fm_title : title_from_file_stem(path_display_name(file));
  MarkdownImportContext mc;
  mc.base_folder = file.parent_path();
  mc.written_images = ctx.files ? &ctx.files->written() : nullptr;
  mc.images_folder = ctx.images_folder;
  mc.attachments = &ctx.attachments;
  mc.soft_breaks_as_hard = ctx.soft_breaks_as_hard;
  if (!ctx.root.empty()) mc.root_folder = ctx.root;
  // There is one section from the start, so back() is valid and even an empty file yields a titled
  // section.
  std::vector<MarkdownSection> sections(1);
  sections[0].title = file_title;
  bool title_taken = false;
  for (auto& node : markdown_to_doc(body, mc)) {
    // The level attribute may be missing or of another type, so both are checked before it is
    // compared.
    const json::Value* level = node.attr("level");
    if (node.type == "heading" && level && level->is_number() && level->number() == 1.0) {
      const std::string heading = nodes_plain_text(node.content);
      if (!heading.empty()) {
        // Only the first such heading renames the section. For "# One", "# Two" the section is
        // called One, and Two starts a new section when split is set or stays as a heading in the
        // content when it is not.
        if (sections.back().nodes.empty() && !title_taken) {
          sections.back().title = heading;
          title_taken = true;
          continue;
        }
        if (split) {
          sections.push_back({heading, {}});
          // The new section already has its title. Without this mark, in "Intro", "# Two", "#
          // Three" the last heading would find Two still empty and rename it, and the chapter Two
          // would be lost.
          title_taken = true;
          continue;
        }
      }
    }
    // Level-1 headings without text also end up here and neither cut nor name a section.
    sections.back().nodes.push_back(std::move(node));
  }
  PARVEL_CHECK(check_import_markers(mc, path_display_name(file)));
  return sections;
}

namespace {

Status import_dir(MarkdownFolderImport& ctx, const fs::path& folder, PlannedDocument& parent, FolderVisits& visits);

PlannedDocument planned(std::string name, std::string doc_type, std::vector<TiptapNode> nodes = {}) {
  PlannedDocument d;
  d.name = std::move(name);
  d.doc_type = std::move(doc_type);
  d.nodes = std::move(nodes);
  return d;
}

// A file as chapters of `parent`, cut at its level-1 headings (a prologue or
// epilogue by its title); `last_chapter` becomes the index of the last one
// when it is a chapter (the scene files after it go into it), else none.
Status add_file_chapters(MarkdownFolderImport& ctx, const fs::path& file, PlannedDocument& parent,
                         std::optional<size_t>& last_chapter) {
  PARVEL_TRY(auto sections, split_markdown_file(ctx, file, true));
  for (auto& s : sections) {
    std::string kind = chapter_kind_from_title(s.title).value_or("chapter");
    if (kind != "chapter") {
      // The test works on a copy without a heading that repeats the title, so that such a heading
      // does not count as content. The document itself gets the untouched nodes.
      std::vector<TiptapNode> shown = s.nodes;
      drop_leading_title_node(shown, s.title);
      if (!page_kind_keeps_content(kind, shown)) kind = "chapter";
    }
    parent.children.push_back(planned(s.title, kind, std::move(s.nodes)));
    last_chapter = kind == "chapter" ? std::optional<size_t>(parent.children.size() - 1) : std::nullopt;
  }
  return {};
}

Status import_dir(MarkdownFolderImport& ctx, const fs::path& folder, PlannedDocument& parent, FolderVisits& visits) {
  // A folder that is refused adds nothing and is no error.
  if (!visits.enter(folder)) return {};
  std::optional<size_t> last_chapter;  // index among parent.children
  for (const auto& entry : list_import_entries(folder)) {
    // A file with a level above 0 becomes scenes of the chapter before it. When there is no such
    // chapter it falls through and is cut into chapters of its own.
    if (!entry.is_folder && entry.level > 0 && last_chapter) {
      PARVEL_TRY(auto sections, split_markdown_file(ctx, entry.path, false));
      for (auto& s : sections)
        parent.children[*last_chapter].children.push_back(planned(s.title, "scene", std::move(s.nodes)));
    } else if (!entry.is_folder) {
      PARVEL_CHECK(add_file_chapters(ctx, entry.path, parent, last_chapter));
    } else {
      const std::string name = title_from_file_stem(utf8_name(entry.path.filename()).value_or(""));
      bool nested = false;
      // A subfolder with Markdown in it makes this entry a folder to walk further; otherwise the
      // entry is a chapter and its files are scenes. "Part/Storm/a.md" gives the folder Part, the
      // chapter Storm and the scene a.
      for (const auto& e : list_dir_sorted(entry.path))
        if (is_folder(e) && has_markdown(e, visits)) {
          nested = true;
          break;
        }
      if (nested) {
        parent.children.push_back(planned(name, "folder"));
        // The reference to the last child stays valid, since the call adds to that child's own
        // children and not to parent.children.
        PARVEL_CHECK(import_dir(ctx, entry.path, parent.children.back(), visits));
        last_chapter.reset();
      } else {
        PlannedDocument chapter = planned(name, "chapter");
        for (const auto& f : list_import_entries(entry.path)) {
          if (f.is_folder) continue;
          PARVEL_TRY(auto sections, split_markdown_file(ctx, f.path, false));
          for (auto& s : sections) chapter.children.push_back(planned(s.title, "scene", std::move(s.nodes)));
        }
        parent.children.push_back(std::move(chapter));
        last_chapter = parent.children.size() - 1;
      }
    }
  }
  // Errors return without reaching this, which has no effect because they end the whole walk.
  visits.leave();
  return {};
}

}  // namespace

Status import_markdown_dir(MarkdownFolderImport& ctx, const fs::path& folder, PlannedDocument& parent) {
  FolderVisits visits;
  return import_dir(ctx, folder, parent, visits);
}

Result<std::string> insert_planned_tree(db::Connection& conn, std::string_view parent_id, const PlannedDocument& doc) {
  // The parent goes in first because its children need the new id. No transaction is opened here:
  // after an error the rows inserted before it are still there for the caller to undo.
  PARVEL_TRY(std::string id, insert_imported_document(conn, parent_id, doc.name, doc.nodes, doc.doc_type));
  for (const auto& child : doc.children) PARVEL_CHECK(insert_planned_tree(conn, id, child));
  return id;
}

// ---- The notes-folder import ----

namespace {

// Appends one row for each folder, note and, when there is a project folder, other file. A
// folder's row stands before the rows inside it, so inserting in row order finds each parent in
// place. Names sort by their raw bytes here, unlike the order used for a manuscript.
Status walk_notes(const fs::path& folder, const std::string& parent_id, const std::optional<fs::path>& project_dir,
                  NotesFolderPlan& plan, FolderVisits& visits) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // The chosen folder must be listed; a folder inside it that cannot be
    // is left out and the walk goes on.
    if (visits.depth() == 0) return Err(ec.message());
    write_app_log("import", "skipped a folder that cannot be listed: " + platform::path_to_text_lossy(folder) + ": " +
                                ec.message());
    return {};
  }
  // Comes after the depth test above, which counts only the folders around this one; depth 0
  // therefore means the chosen folder. A refused folder keeps the row its parent made for it but
  // stays empty.
  if (!visits.enter(folder)) return {};
  std::vector<std::pair<std::string, fs::path>> folders, files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    const std::string raw = p.filename().string();
    if (platform::is_valid_utf8(raw) && raw.starts_with(".")) continue;
    if (is_folder(p)) folders.emplace_back(raw, p);
    else if (is_plain_file(p)) files.emplace_back(raw, p);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // The count runs on from folders to files: with two folders and three files the folders get 0
  // and 1, the files 2 to 4.
  int32_t i = 0;
  for (const auto& [raw, p] : folders) {
    NoteRow row;
    row.kind = NoteRow::Kind::Folder;
    row.id = new_uuid_string();
    row.parent_id = parent_id;
    row.name = platform::to_valid_utf8(raw);
    row.position = i++;
    // The row is moved away in the next step, and a reference into plan.rows would dangle as soon
    // as the walk below makes the vector grow.
    const std::string id = row.id;
    plan.rows.push_back(std::move(row));
    PARVEL_CHECK(walk_notes(p, id, project_dir, plan, visits));
  }
  for (const auto& [raw, p] : files) {
    // Taken before the kind is known, so a file that is left out leaves a gap in the positions;
    // their order is what counts.
    const int32_t position = i++;
    const auto stem_utf8 = utf8_name(p.stem());
    const std::string stem = stem_utf8 && !stem_utf8->empty() ? *stem_utf8 : "Untitled";
    const auto ext = utf8_name(p.extension());
    const std::string e = ext && ext->size() > 1 ? platform::ascii_lower(ext->substr(1)) : "";
    if (e == "md" || e == "markdown") {
      // A note that cannot be read comes in empty; bytes that are not UTF-8
      // become U+FFFD, so the rest of its words stay.
      std::string text;
      auto bytes = platform::read_regular_file_at_most(p, kMaxMarkdownBytes);
      if (bytes.ok() && !*bytes)
        return Err(platform::path_to_text_lossy(p.filename()) + " is too large to import (more than 64 MB)");
      if (bytes.ok()) text = platform::to_valid_utf8(**bytes);
      auto [body, title] = read_front_matter_title(text);
      NoteRow row;
      row.kind = NoteRow::Kind::Note;
      row.id = new_uuid_string();
      row.parent_id = parent_id;
      row.name = title ? *title : stem;
      row.position = position;
      row.body = std::move(body);
      row.base_folder = p.parent_path();
      // A note can be found by its file's stem and by its title, both lower-cased. emplace keeps
      // the first entry, so of two notes with the same name links go to the one walked first.
      plan.document_ids.emplace(platform::ascii_lower(stem), row.id);
      if (title) plan.document_ids.emplace(platform::ascii_lower(*title), row.id);
      plan.rows.push_back(std::move(row));
    } else if (project_dir) {
      NoteRow row;
      row.kind = NoteRow::Kind::Research;
      // No id is made for this kind of row; import_research_bytes is called later without one.
      row.parent_id = parent_id;
      row.name = stem;
      row.position = position;
      row.file = p;
      row.extension = e;
      plan.rows.push_back(std::move(row));
    }
  }
  visits.leave();
  return {};
}

// A planned import: trees for the manuscript, note folders for the notes;
// written in one go by write().
struct PlannedImport {
  struct Tree {
    std::string parent_id;
    PlannedDocument top;
  };
  struct Notes {
    std::string parent_id;
    std::string name;
    std::string top_id;
    NotesFolderPlan plan;
    std::vector<std::string> contents;  // per row: the converted note's content
  };
  std::vector<Tree> trees;
  std::vector<Notes> notes;
  std::optional<fs::path> project_dir;

  // Each number in order picks one part: 0 and up is an index into trees, a negative k means
  // notes[-k - 1], so -1 is the first and -2 the second. The result is the id of the first part
  // written. Errors leave earlier rows in place, so undoing them is the caller's task.
  Result<std::string> write(db::Connection& conn, const std::vector<int>& order) const {
    std::string first;
    for (int k : order) {
      std::string id;
      if (k >= 0) {
        PARVEL_TRY(id, insert_planned_tree(conn, trees[static_cast<size_t>(k)].parent_id, trees[static_cast<size_t>(k)].top));
      } else {
        const Notes& n = notes[static_cast<size_t>(-k - 1)];
        // The new top folder goes after the children its parent already has. If they cannot be
        // counted it gets position 0.
        auto count = db::count_child_documents(conn, n.parent_id);
        PARVEL_CHECK(db::insert_document(
            conn, new_document_record(n.top_id, n.parent_id, n.name, "", "folder", count.ok() ? *count : 0, "", "")));
        // Folders go in before anything that lies in them. Research files and notes name these
        // folders as parents.
        for (const auto& row : n.plan.rows)
          if (row.kind == NoteRow::Kind::Folder)
            PARVEL_CHECK(db::insert_document(
                conn, new_document_record(row.id, row.parent_id, row.name, "", "folder", row.position, "", "")));
        for (const auto& row : n.plan.rows) {
          if (row.kind != NoteRow::Kind::Research || !project_dir) continue;
          auto bytes = platform::read_regular_file_at_most(row.file, kMaxImportBytes);
          // A file that cannot be read, or is over the limit, is passed on as empty data.
          const std::string data = bytes.ok() && *bytes ? std::move(**bytes) : std::string();
          // A file that cannot be stored leaves the notes as they are.
          if (auto st = import_research_bytes(conn, *project_dir, row.name, row.extension, data, row.parent_id); !st.ok())
            write_app_log("import", st.error());
        }
        // Counts by index because contents runs in parallel with rows.
        for (size_t r = 0; r < n.plan.rows.size(); ++r) {
          const NoteRow& row = n.plan.rows[r];
          if (row.kind == NoteRow::Kind::Note)
            PARVEL_CHECK(db::insert_document(
                conn, new_document_record(row.id, row.parent_id, row.name, n.contents[r], "note", row.position, "", "")));
        }
        id = n.top_id;
      }
      if (first.empty()) first = id;
    }
    return first;
  }
};

// Walks and converts a notes folder (nothing is written yet).
Result<PlannedImport::Notes> plan_notes_folder(const fs::path& folder, const std::string& name, const fs::path& root,
                                                const std::string& parent_id, MarkdownFolderImport& ctx,
                                                const std::optional<fs::path>& project_dir) {
  PlannedImport::Notes n;
  n.parent_id = parent_id;
  n.name = name;
  n.top_id = new_uuid_string();
  std::map<std::string, fs::path> attachments;
  // The index covers the root and not just the folder being walked. In the program's own export
  // this lets notes reach pictures that lie beside their folder.
  index_image_attachments(root, attachments);
  const bool soft = vault_soft_breaks_as_hard(root);
  FolderVisits visits;
  // The walk finishes before the first note is converted, so document_ids is complete and a note
  // can link to one that comes later.
  PARVEL_CHECK(walk_notes(folder, n.top_id, project_dir, n.plan, visits));
  // One slot for each row, also for folders and research files, whose slot stays empty; write()
  // relies on the matching indexes.
  n.contents.resize(n.plan.rows.size());
  for (size_t r = 0; r < n.plan.rows.size(); ++r) {
    const NoteRow& row = n.plan.rows[r];
    if (row.kind != NoteRow::Kind::Note) continue;
    MarkdownImportContext mc;
    mc.base_folder = row.base_folder;
    mc.written_images = ctx.files ? &ctx.files->written() : nullptr;
    mc.images_folder = ctx.images_folder;
    mc.document_ids = &n.plan.document_ids;
    mc.attachments = &attachments;
    mc.soft_breaks_as_hard = soft;
    mc.root_folder = root;
    auto nodes = markdown_to_doc(row.body, mc);
    PARVEL_CHECK(check_import_markers(mc, row.name));
    headings_to_subheadings(nodes);
    tiptap::TiptapDoc doc;
    doc.content = std::move(nodes);
    n.contents[r] = tiptap::doc_json_from_nodes(doc);
  }
  return n;
}

Result<PlannedImport::Tree> plan_tree_folder(const fs::path& folder, const std::string& name, const fs::path& root,
                                              const std::string& parent_id, MarkdownFolderImport& ctx) {
  PlannedImport::Tree t;
  t.parent_id = parent_id;
  // The context may have served another folder before. The picture index, root and line-break
  // setting are all renewed before the walk, because split_markdown_file reads them for each file.
  ctx.attachments.clear();
  ctx.root = root;
  index_image_attachments(root, ctx.attachments);
  ctx.soft_breaks_as_hard = vault_soft_breaks_as_hard(root);
  t.top = planned(name, "folder");
  PARVEL_CHECK(import_markdown_dir(ctx, folder, t.top));
  return t;
}

// The program's own export: Draft, Research and Notes back into their system
// folders, in one transaction.
Result<std::string> import_own_export(db::Connection& conn, const fs::path& folder, const std::string& title,
                                      MarkdownFolderImport& ctx, const std::optional<fs::path>& project_dir) {
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn));
  PlannedImport plan;
  plan.project_dir = project_dir;
  std::vector<int> order;
  if (dir_has_markdown(folder / "Draft")) {
    // The exported folder is passed as the root, so pictures are looked up in the whole export and
    // not only in Draft.
    PARVEL_TRY(auto tree, plan_tree_folder(folder / "Draft", title, folder, ids.draft, ctx));
    plan.trees.push_back(std::move(tree));
    order.push_back(0);
  }
  for (const auto& [part, parent] : {std::pair<const char*, std::string>{"Research", ids.research}, {"Notes", ids.notes}}) {
    // Any visible entry is enough here, Markdown or not, since other files can come in as research
    // items.
    if (!is_folder(folder / part) || list_dir_sorted(folder / part).empty()) continue;
    PARVEL_TRY(auto notes, plan_notes_folder(folder / part, title, folder, parent, ctx, project_dir));
    plan.notes.push_back(std::move(notes));
    // Read after the push, the size gives -1 for the first part and -2 for the second, the
    // numbering that write() undoes.
    order.push_back(-static_cast<int>(plan.notes.size()));
  }
  if (order.empty()) return Err("That folder has no Markdown (.md) files in it.");
  // ctx.files is dereferenced, so the caller must have set it. Draft stands first in the order
  // when it is present, and its id is then the one returned.
  return commit_import(conn, *ctx.files, [&](db::Connection& c) { return plan.write(c, order); });
}

fs::path chosen_folder(const std::string& source) {
  fs::path folder = fs::u8path(source).lexically_normal();
  // A path ending in a slash has an empty last part: "/books/storm/" is cut to "/books/storm", so
  // that the folder's name can serve as the document's name.
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
  return folder;
}

std::string folder_document_name(const fs::path& folder) {
  const auto name = utf8_name(folder.filename());
  // The fallback serves a name that is not UTF-8 and a path without a last part, such as "/".
  return name && !name->empty() ? *name : "Imported Markdown";
}

std::optional<fs::path> project_folder_of(const fs::path& project_path) {
  // Without a project folder the notes walk leaves out files that are not Markdown, as there is
  // nowhere to store them.
  if (!project_path.has_parent_path()) return std::nullopt;
  return project_path.parent_path();
}

}  // namespace

Status walk_markdown_notes_folder(const fs::path& folder, const std::string& parent_id,
                                  const std::optional<fs::path>& project_dir, NotesFolderPlan& plan) {
  FolderVisits visits;
  return walk_notes(folder, parent_id, project_dir, plan, visits);
}

Result<std::string> import_markdown_notes_folder(db::Connection& conn, const fs::path& folder, const std::string& name,
                                                 const fs::path& root, const std::string& parent_id,
                                                 MarkdownFolderImport& ctx, const std::optional<fs::path>& project_dir) {
  // Unlike the two imports further down, this writes straight to the connection without
  // commit_import. A caller that wants all or nothing has to provide that itself.
  PlannedImport plan;
  plan.project_dir = project_dir;
  PARVEL_TRY(auto notes, plan_notes_folder(folder, name, root, parent_id, ctx, project_dir));
  plan.notes.push_back(std::move(notes));
  return plan.write(conn, {-1});
}

// ---- The manuscript job ----

std::optional<std::string> detect_own_markdown_export(const fs::path& folder) {
  const auto entries = list_dir_sorted(folder);
  if (entries.empty()) return std::nullopt;
  std::set<std::string> names;
  for (const auto& e : entries) {
    const auto name = utf8_name(e.filename());
    if (!name) return std::nullopt;
    // One visible entry of another name, or one that is no folder, is enough to treat this as an
    // ordinary folder.
    if (!is_folder(e) || (*name != "Research" && *name != "images" && *name != "Draft" && *name != "Notes"))
      return std::nullopt;
    names.insert(*name);
  }
  if (!names.count("Draft") || (!names.count("Research") && !names.count("Notes"))) return std::nullopt;
  const auto own = utf8_name(folder.filename());
  if (!own) return std::nullopt;
  // The title is the folder's name up to the export marker. Without the marker find() gives npos
  // and substr() keeps the whole name.
  return std::string(uni::trim(own->substr(0, own->find(" (Parvel export "))));
}

Result<std::string> import_markdown_manuscript(db::Connection& conn, const MarkdownImportRequest& request) {
  const fs::path folder = chosen_folder(request.source_path);
  if (std::error_code ec; !fs::is_directory(folder, ec)) return Err("Not a folder: " + request.source_path);
  // Noted before anything is inserted; afterwards the documents of this import could no longer be
  // told from the older ones.
  const auto existing = existing_document_ids(conn);
  // Declared before the context, which keeps a pointer to it, and alive until the import is
  // committed.
  ImportFiles files;
  MarkdownFolderImport ctx;
  ctx.images_folder = request.images_folder;
  ctx.files = &files;
  // A placeholder only: both branches below either assign it or return.
  Result<std::string> id = Err("");
  if (auto title = detect_own_markdown_export(folder)) {
    id = import_own_export(conn, folder, *title, ctx, project_folder_of(request.project_path));
  } else {
    if (!dir_has_markdown(folder)) return Err("That folder has no Markdown (.md) files in it.");
    PARVEL_TRY(auto tree, plan_tree_folder(folder, folder_document_name(folder), folder, request.parent_id, ctx));
    id = commit_import(conn, files, [&](db::Connection& c) { return insert_planned_tree(c, tree.parent_id, tree.top); });
  }
  // Runs after the commit and only on success, with the earlier ids to tell old documents from
  // new.
  if (id.ok()) fix_imported_prologue_epilogue(conn, existing);
  return id;
}

Result<std::string> import_markdown_file(db::Connection& conn, const MarkdownImportRequest& request) {
  const fs::path file = fs::u8path(request.source_path).lexically_normal();
  if (!is_markdown_file(file)) return Err("Not a Markdown file: " + request.source_path);
  ImportFiles files;
  // The attachments index stays empty for a single file; the folder around it is not walked for
  // pictures.
  MarkdownFolderImport ctx;
  ctx.images_folder = request.images_folder;
  ctx.files = &files;
  // Pictures are taken from the file's own folder, as a folder import takes
  // them from the folder chosen.
  ctx.root = file.parent_path();
  ctx.soft_breaks_as_hard = vault_soft_breaks_as_hard(ctx.root);
  PlannedDocument top = planned(import_folder_name(), "folder");
  // add_file_chapters needs it for following scene files. There are none here, so its value is not
  // read.
  std::optional<size_t> last_chapter;
  PARVEL_CHECK(add_file_chapters(ctx, file, top, last_chapter));
  return commit_import(conn, files, [&](db::Connection& c) { return insert_planned_tree(c, request.parent_id, top); });
}

Result<std::string> import_markdown_folder(db::Connection& conn, const MarkdownImportRequest& request) {
  // Brings the folder in as notes, where import_markdown_manuscript makes chapters and scenes.
  // There is no check for Markdown on this way, so a folder without any still becomes a notes
  // folder; only the program's own export can be turned down as empty.
  const fs::path folder = chosen_folder(request.source_path);
  if (std::error_code ec; !fs::is_directory(folder, ec)) return Err("Not a folder: " + request.source_path);
  ImportFiles files;
  MarkdownFolderImport ctx;
  ctx.images_folder = request.images_folder;
  ctx.files = &files;
  const auto project_dir = project_folder_of(request.project_path);
  if (auto title = detect_own_markdown_export(folder)) return import_own_export(conn, folder, *title, ctx, project_dir);
  PARVEL_TRY(auto notes, plan_notes_folder(folder, folder_document_name(folder), folder, request.parent_id, ctx, project_dir));
  PlannedImport plan;
  plan.project_dir = project_dir;
  plan.notes.push_back(std::move(notes));
  return commit_import(conn, files, [&](db::Connection& c) { return plan.write(c, {-1}); });
}

Result<std::string> import_markdown_folder_job(MarkdownImportRequest request) {
  // Constructed before the database is opened and so destroyed after the connection: the mark
  // covers the whole job, early error returns included.
  const ImportUnderWay under_way(request.images_folder);
  PARVEL_TRY(db::Connection conn, db::open_project_db_truncate(request.project_path));
  return import_markdown_folder(conn, request);
}

Result<std::string> import_markdown_manuscript_job(MarkdownImportRequest request) {
  // Held in the same way as in the job above, until the connection is gone.
  const ImportUnderWay under_way(request.images_folder);
  PARVEL_TRY(db::Connection conn, db::open_project_db_truncate(request.project_path));
  return import_markdown_manuscript(conn, request);
}

}  // namespace parvel::ingest
