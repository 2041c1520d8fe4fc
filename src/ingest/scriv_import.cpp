/*
 * Turns an archived .scriv project into documents, labels, statuses and comments in the project
 * database. read_scriv_archive unpacks the manifest text and gathers the item files by item id,
 * read_scriv_manifest builds the binder tree from the XML, and import_scriv walks that tree,
 * joining the two by id. Nothing touches the database until both readers have succeeded. Within
 * the import the order matters: tags are merged and the two target folders made first, because the
 * items refer to their ids. One Context carries the connection, the id maps and the list of
 * written files through the walk, which recurses between import_scriv_item,
 * import_scriv_research_item and import_children.
 */
#include "ingest/scriv_import.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/stores.hpp"
#include "ingest/import_archive.hpp"
#include "ingest/research_items.hpp"
#include "ingest/rtf_paragraphs.hpp"
#include "ingest/rtf_reader.hpp"
#include "platform/xml_reader.hpp"
#include "platform/app_log.hpp"
#include "platform/ascii.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/chapter_kinds.hpp"

namespace parvel::ingest {

namespace fs = std::filesystem;
namespace uni = tiptap::uni;

namespace {

constexpr std::string_view kManifestSuffix = ".scrivx";
constexpr std::string_view kNoManifest = "No .scrivx manifest found in archive";
constexpr std::string_view kEmptyBinder =
    "This .scriv project's binder appears to be empty. No chapters, scenes, or folders were found to import. If "
    "the project syncs via iCloud, Dropbox, or a similar service (common on iPad), make sure it's fully downloaded "
    "on this device before backing it up as a ZIP, then try again.";
// Given to statuses the import creates, since a manifest status is read as an id and a name
// without a colour.
constexpr std::string_view kNewStatusColor = "#8a8578";
constexpr size_t kMaxResearchExtension = 16;

// A name without a slash comes back whole; one that ends in a slash gives an empty component.
std::string_view last_component(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A decimal floating-point number as a whole text ("+" allowed in front).
std::optional<double> parse_number(std::string_view s) {
  // std::from_chars refuses a leading plus sign, so one is dropped here; a second one makes the
  // text no number.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  double v = 0;
  // from_chars also reads "inf" and "nan", so callers must handle both before they convert the
  // result to an integer.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must use up the whole text: "12" passes, "12pt" gives nothing, and so does a value
  // outside the range of a double.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---- Archive ----

std::string scriv_research_extension(std::string_view after_content_dot) {
  // Keeps the leading ASCII letters and digits in lower case and stops at the first other
  // character or after 16, so the result holds no dot or slash and may be empty. "PDF" gives
  // "pdf", "tar.gz" gives "tar".
  std::string out;
  for (char c : after_content_dot) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum || out.size() == kMaxResearchExtension) break;
    out += platform::ascii_lower(c);
  }
  return out;
}

// Maps style ids to style names. Both event kinds are accepted because a Style element may be
// self-closing or have content. Entries lacking an id or a name are left out, a repeated id keeps
// its last name, and a parse error merely ends the loop with the names read so far.
std::unordered_map<std::string, std::string> read_scriv_style_names(std::string_view text) {
  std::unordered_map<std::string, std::string> names;
  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    if ((e->kind != platform::XmlEventKind::Start && e->kind != platform::XmlEventKind::Empty) || e->name != "Style") continue;
    const std::string* id = e->attr("ID");
    const std::string* name = e->attr("Name");
    if (id && name && !id->empty() && !name->empty()) names[*id] = *name;
  }
  return names;
}

namespace {

// An id the style table does not know counts as a plain paragraph, so a missing or unreadable
// table still gives usable kinds.
std::string style_kind_of(const std::string& id, const std::unordered_map<std::string, std::string>& names) {
  auto it = names.find(id);
  return it == names.end() ? "paragraph" : style_name_to_block_kind(it->second);
}

}  // namespace

// Accepts two forms, told apart by the first character after leading white space: "<" means a
// property list, anything else a comma-separated list of style ids. Neither form reports an error;
// a broken property list yields the kinds read up to that point.
std::vector<std::string> read_scriv_style_kinds(std::string_view text,
                                                const std::unordered_map<std::string, std::string>& names) {
  std::vector<std::string> kinds;
  const std::string_view s = uni::trim_start(text);
  if (s.empty() || s[0] != '<') {
    size_t start = 0;
    // The bound includes text.size() so that the last piece, which has no comma after it, is
    // handled too. For "A1, B2" the first comma is at 2 and start becomes 3; the next search finds
    // none, comma becomes 6, "B2" is taken, and start 7 ends the loop.
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string_view::npos) comma = text.size();
      const std::string_view piece = uni::trim(text.substr(start, comma - start));
      // Blank pieces add no kind, so "a,,b" gives two entries.
      if (!piece.empty()) kinds.push_back(style_kind_of(std::string(piece), names));
      start = comma + 1;
    }
    return kinds;
  }
  // Property-list form: one kind per dict directly inside the first array.
  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  // Counts the open dicts inside the array. Keys and strings are read only at depth 1, so an "ID"
  // key in a nested dict cannot replace the style id of the outer one.
  uint64_t dict_depth = 0;
  uint64_t nested_arrays = 0;
  bool in_array = false, in_key = false, in_string = false, style_key = false;
  std::string buffer, style_id;
  while (const platform::XmlEvent* e = r.next()) {
    if (e->kind == platform::XmlEventKind::Start) {
      if (e->name == "array") {
        if (in_array) ++nested_arrays;
        in_array = true;
      } else if (e->name == "dict") {
        if (!in_array) continue;
        if (dict_depth > 0) {
          ++dict_depth;
        } else {
          // Cleared for each outer dict, or one without an id would inherit the id of the dict
          // before it.
          style_id.clear();
          dict_depth = 1;
        }
      } else if (e->name == "key") {
        if (dict_depth != 1) continue;
        buffer.clear();
        in_key = true;
      } else if (e->name == "string") {
        if (dict_depth != 1 || !style_key) continue;
        buffer.clear();
        in_string = true;
      }
    } else if (e->kind == platform::XmlEventKind::End) {
      if (e->name == "array") {
        // The end of the first array ends the reading, so later arrays in the list add nothing;
        // nested ones only lower the counter.
        if (nested_arrays == 0) break;
        --nested_arrays;
      } else if (e->name == "dict") {
        if (!in_array) continue;
        // The kind is added when the outer dict closes, once its id is known. A dict with no id
        // still adds "paragraph", which keeps the later kinds at their places in the list.
        if (dict_depth == 1) kinds.push_back(style_id.empty() ? "paragraph" : style_kind_of(style_id, names));
        if (dict_depth > 0) --dict_depth;
      } else if (e->name == "key") {
        if (!in_key) continue;
        // Remembers whether the next string is a style id. Any other key resets it, so an id key
        // whose value is not a string does not claim the string of a later key. If a dict has
        // several of these keys, the last one wins.
        style_key = buffer == "ID" || buffer == "StyleID" || buffer == "_uniqueID";
        in_key = false;
      } else if (e->name == "string") {
        if (!in_string) continue;
        if (style_key) style_id = buffer;
        style_key = false;
        in_string = false;
      }
    } else if (e->kind == platform::XmlEventKind::Text) {
      if (in_key || in_string) buffer += e->text;
    }
  }
  return kinds;
}

// Maps comment ids to their texts. The bytes are made valid UTF-8 first, so a damaged comments
// file loses characters where the manifest would be refused. A repeated id keeps its last text.
std::unordered_map<std::string, std::string> read_scriv_comments(std::string_view bytes) {
  std::unordered_map<std::string, std::string> comments;
  const std::string text = platform::to_valid_utf8(bytes);
  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  std::string id, buffer;
  bool in_text = false;
  while (const platform::XmlEvent* e = r.next()) {
    switch (e->kind) {
      case platform::XmlEventKind::Start:
        if (e->name == "Comment") {
          const std::string* v = e->attr("ID");
          // A Comment without an ID must clear the previous id; otherwise its text would overwrite
          // the comment before it.
          id = v ? *v : std::string();
        } else if (e->name == "Text") {
          buffer.clear();
          in_text = true;
        }
        break;
      case platform::XmlEventKind::Text:
      case platform::XmlEventKind::CData:
        // Text and CDATA are appended rather than assigned because one Text element may arrive as
        // several events.
        if (in_text) buffer += e->text;
        break;
      case platform::XmlEventKind::End:
        if (e->name == "Text" && in_text) {
          // Newer projects keep each comment's text as RTF.
          if (!id.empty()) comments[id] = buffer.starts_with("{\\rtf") ? rtf_plain_text(buffer) : buffer;
          in_text = false;
        }
        break;
      case platform::XmlEventKind::Empty:
        break;
    }
  }
  return comments;
}

// Collects the manifest and the item files without interpreting the manifest. Failing to read the
// manifest or a recognised item file fails the whole call, while the style table is optional.
Result<ScrivArchive> read_scriv_archive(std::string bytes, std::string archive_name) {
  PARVEL_TRY(ImportArchive archive, ImportArchive::open(std::move(bytes), std::move(archive_name)));

  // The manifest: the first entry ending in ".scrivx" that is no "._" file.
  std::optional<std::string> manifest_name;
  for (const auto& entry : archive.entries()) {
    const std::string_view component = last_component(entry.name);
    if (component.size() >= 2 && component.starts_with("._")) continue;
    if (entry.name.size() >= kManifestSuffix.size() && std::string_view(entry.name).ends_with(kManifestSuffix)) {
      manifest_name = entry.name;
      break;
    }
  }
  if (!manifest_name) return Err(std::string(kNoManifest));
  // The manifest's folder is taken as the project root. "Book.scriv/Book.scrivx" gives the prefix
  // "Book.scriv/" and item files under "Book.scriv/Files/Data/"; a manifest at the top of the
  // archive gives an empty prefix.
  const size_t slash = manifest_name->rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : manifest_name->substr(0, slash + 1);
  const std::string data_prefix = prefix + "Files/Data/";

  ScrivArchive out;
  PARVEL_TRY(out.manifest, archive.read(*manifest_name));
  if (!platform::is_valid_utf8(out.manifest)) return Err("The manifest " + *manifest_name + " is not valid UTF-8");

  // The project's style table; unreadable counts as none.
  std::unordered_map<std::string, std::string> style_names;
  if (archive.contains(prefix + "Files/styles.xml"))
    if (auto styles = archive.read(prefix + "Files/styles.xml"); styles.ok() && platform::is_valid_utf8(*styles))
      style_names = read_scriv_style_names(*styles);

  // Each item's files.
  std::unordered_map<std::string, std::string> style_sources, comment_sources;
  const auto& entries = archive.entries();
  for (size_t index = 0; index < entries.size(); ++index) {
    const std::string& name = entries[index].name;
    if (!name.starts_with(data_prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(data_prefix.size());
    // The first folder below the data folder is the item id: "AB12/content.rtf" splits into "AB12"
    // and "content.rtf". Files lying directly in the data folder belong to no item and are
    // skipped.
    const size_t cut = rest.find('/');
    if (cut == std::string_view::npos) continue;
    const std::string id(uni::trim(rest.substr(0, cut)));
    const std::string_view file = rest.substr(cut + 1);
    // This creates the record on first sight, so an item whose files are all of unrecognised names
    // still has an entry, with nothing in it.
    ScrivItemFiles& record = out.items[id];
    if (file == "notes.rtf") {
      PARVEL_TRY(record.notes_rtf, archive.read(index));
    } else if (file == "content.rtf") {
      PARVEL_TRY(record.content_rtf, archive.read(index));
    } else if (file == "synopsis.rtf") {
      // An RTF synopsis replaces a plain one already read, and the plain branch below gives way to
      // whatever is there, so RTF wins whichever of the two comes first in the archive.
      PARVEL_TRY(record.synopsis, archive.read(index));
      record.synopsis_is_text = false;
    } else if (file == "synopsis.txt") {
      if (record.synopsis) continue;
      PARVEL_TRY(record.synopsis, archive.read(index));
      record.synopsis_is_text = true;
    } else if (file == "comments.xml" || file == "content.comments") {
      // Both file names fill the same slot, so the later archive entry wins if an item has both.
      PARVEL_TRY(comment_sources[id], archive.read(index));
    } else if (file == "content.styles") {
      PARVEL_TRY(std::string text, archive.read(index));
      if (!platform::is_valid_utf8(text)) return Err("The style list " + name + " is not valid UTF-8");
      style_sources[id] = std::move(text);
    } else if (file.size() >= 8 && file.starts_with("content.")) {
      // Whatever other file is named "content." plus an extension is the item's own file. The
      // text, style and comment files share that start, so their branches have to come before this
      // one. With several such files the last one is kept.
      const std::string_view after = file.substr(8);
      PARVEL_TRY(std::string data, archive.read(index));
      const std::string lower = platform::ascii_lower(after);
      // Pictures are kept twice: in the image map, used when the item is imported as a text, and
      // as the research file, used when it is not. The copy has to be made before the bytes are
      // moved into the record below.
      if (lower == "jpg" || lower == "png" || lower == "gif" || lower == "jpeg" || lower == "webp")
        out.images[id] = data;
      record.research_file = ScrivResearchFile{scriv_research_extension(after), std::move(data)};
    }
  }

  // Style and comment files are parsed only after the loop, so a slot that several entries have
  // filled is parsed once, with its final bytes.
  for (auto& [id, record] : out.items) {
    if (auto s = style_sources.find(id); s != style_sources.end())
      record.style_kinds = read_scriv_style_kinds(s->second, style_names);
    if (auto c = comment_sources.find(id); c != comment_sources.end()) record.comments = read_scriv_comments(c->second);
  }
  return out;
}

// ---- Manifest ----

std::string scriv_color_to_hex(std::string_view color) {
  // Reads colour parts from 0 to 1 separated by white space and writes two hex digits for each of
  // the first three. "1.0 0.5 0" gives 255, 128 (127.5 rounded up) and 0, so "#FF8000". Pieces
  // that are no number are skipped and extra numbers ignored.
  std::vector<double> numbers;
  std::string piece;
  auto take = [&] {
    if (auto v = parse_number(piece)) numbers.push_back(*v);
    piece.clear();
  };
  for (size_t i = 0; i < color.size();) {
    const size_t start = i;
    if (uni::is_white_space(uni::next_cp(color, i))) take();
    else piece.append(color.substr(start, i - start));
  }
  // The last piece has no white space after it to trigger this. After trailing white space the
  // piece is empty, which is no number and adds nothing.
  take();
  // Fewer than three numbers, including an empty or missing colour, gives a neutral grey instead
  // of an error.
  if (numbers.size() < 3) return "#888888";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (int k = 0; k < 3; ++k) {
    double v = std::round(numbers[k] * 255.0);
    // std::clamp limits infinities and values out of range but lets NaN through, and converting
    // NaN to int is undefined.
    if (std::isnan(v)) v = 0;
    const int n = static_cast<int>(std::clamp(v, 0.0, 255.0));
    out += kHex[n >> 4];
    out += kHex[n & 15];
  }
  return out;
}

namespace {

// A word target: the number brought to the nearest integer, halves away
// from zero, within 64 bits; not a number gives 0.
std::optional<int64_t> parse_target(std::string_view text) {
  auto v = parse_number(text);
  if (!v) return std::nullopt;
  const double r = std::round(*v);
  if (std::isnan(r)) return 0;
  // As a double this constant is 2^63, the first value that no longer fits. Both bounds are tested
  // before the cast because converting a double outside the range is undefined.
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

std::string trimmed(std::string_view s) { return std::string(uni::trim(s)); }

}  // namespace

// Builds the binder tree in one pass over the XML events. Open items sit on a stack, and a single
// text buffer serves all the collected elements, with the c_ flags telling which element is being
// collected. Start events set a flag and clear the buffer; the matching end event stores the text
// in the innermost open item or in the label or status list.
Result<ScrivManifest> read_scriv_manifest(std::string_view text) {
  ScrivManifest out;
  std::vector<ScrivBinderItem> stack;
  // Stack depth when the latest item was opened. A Title counts only while the depth is still the
  // same, that is, before any child has closed. With item A holding child B, the depth after B
  // ends is 1 but this is still 2, so a Title there does not rename A.
  size_t recorded_depth = 0;
  bool in_labels = false, in_statuses = false, in_text_settings = false;
  bool c_label = false, c_status = false, c_title = false, c_notes = false, c_synopsis = false, c_label_id = false,
       c_status_id = false, c_target = false;
  std::string buffer, label_id, label_color, status_id;
  bool counts_words = false;
  auto collecting = [&] {
    return c_label || c_status || c_title || c_notes || c_synopsis || c_label_id || c_status_id || c_target;
  };
  auto attr = [](const platform::XmlEvent& e, std::string_view name) {
    const std::string* v = e.attr(name);
    return v ? trimmed(*v) : std::string();
  };

  platform::XmlPullReader r(text, platform::XmlWhitespace::Trim);
  while (const platform::XmlEvent* e = r.next()) {
    const std::string& n = e->name;
    if (e->kind == platform::XmlEventKind::Text) {
      if (collecting()) buffer += e->text;
      continue;
    }
    if (e->kind == platform::XmlEventKind::CData) {
      // CDATA is taken only for the free-text fields; ids, tag names and targets are read from
      // ordinary text.
      if (c_title || c_notes || c_synopsis) buffer += e->text;
      continue;
    }
    if (e->kind == platform::XmlEventKind::Start) {
      if (n == "Labels") {
        in_labels = true;
      } else if (n == "Label") {
        if (!in_labels) continue;
        label_id = attr(*e, "ID");
        label_color = attr(*e, "Color");
        c_label = true;
        buffer.clear();
      } else if (n == "Statuses") {
        in_statuses = true;
      } else if (n == "Status") {
        if (!in_statuses) continue;
        status_id = attr(*e, "ID");
        c_status = true;
        buffer.clear();
      } else if (n == "BinderItem") {
        ScrivBinderItem item;
        for (const auto& a : e->attributes) {
          // Either attribute may carry the id. If an item has both, the one that comes later in
          // the tag wins. This id has to equal the item's folder name in the archive for its files
          // to be found.
          if (a.name == "ID" || a.name == "UUID") item.id = trimmed(a.value);
          else if (a.name == "Type") item.type = trimmed(a.value);
        }
        stack.push_back(std::move(item));
        recorded_depth = stack.size();
      } else if (n == "Title") {
        if (stack.size() != recorded_depth || c_title) continue;
        c_title = true;
        buffer.clear();
      } else if (n == "Notes" || n == "Synopsis") {
        bool& flag = n == "Notes" ? c_notes : c_synopsis;
        if (stack.empty() || flag) continue;
        flag = true;
        buffer.clear();
      } else if (n == "LabelID" || n == "StatusID") {
        if (stack.empty()) continue;
        (n == "LabelID" ? c_label_id : c_status_id) = true;
        buffer.clear();
      } else if (n == "TextSettings") {
        // Targets are read only within the settings of a binder item, so a Target elsewhere in the
        // manifest is ignored.
        if (!stack.empty()) in_text_settings = true;
      } else if (n == "Target") {
        if (!in_text_settings) continue;
        const std::string* type = e->attr("Type");
        // A target without a type counts as words. Targets of another type are still collected but
        // dropped at the end tag.
        counts_words = type == nullptr || *type == "Words";
        c_target = true;
        buffer.clear();
      }
    } else if (e->kind == platform::XmlEventKind::End) {
      if (n == "Labels") {
        in_labels = false;
      } else if (n == "Label") {
        if (!c_label) continue;
        c_label = false;
        std::string name = trimmed(buffer);
        // Entries that stand for the absence of a label are not imported: an empty id, the id
        // "-1", an empty name, or "No Label" in any ASCII case.
        if (label_id.empty() || label_id == "-1" || name.empty() || platform::ascii_iequal(name, "no label")) continue;
        out.labels.push_back({label_id, std::move(name), scriv_color_to_hex(label_color)});
      } else if (n == "Statuses") {
        in_statuses = false;
      } else if (n == "Status") {
        if (!c_status) continue;
        c_status = false;
        std::string name = trimmed(buffer);
        if (status_id.empty() || status_id == "-1" || name.empty() || platform::ascii_iequal(name, "no status"))
          continue;
        out.statuses.push_back({status_id, std::move(name)});
      } else if (n == "BinderItem") {
        if (stack.empty()) continue;
        // An item is handed to its parent only at its end tag, when its own children and fields
        // are complete. Siblings close in document order, so the order of the children is the
        // binder's order.
        ScrivBinderItem item = std::move(stack.back());
        stack.pop_back();
        if (stack.empty()) out.items.push_back(std::move(item));
        else stack.back().children.push_back(std::move(item));
      } else if (n == "Title") {
        if (!c_title) continue;
        c_title = false;
        if (!stack.empty()) stack.back().title = buffer;
      } else if (n == "Notes" || n == "Synopsis") {
        bool& flag = n == "Notes" ? c_notes : c_synopsis;
        if (!flag) continue;
        flag = false;
        if (!stack.empty()) (n == "Notes" ? stack.back().notes : stack.back().synopsis) = buffer;
      } else if (n == "LabelID" || n == "StatusID") {
        bool& flag = n == "LabelID" ? c_label_id : c_status_id;
        if (!flag) continue;
        flag = false;
        std::string v = trimmed(buffer);
        // "-1" and an empty id mean no label or status, so the field stays unset.
        if (!v.empty() && v != "-1" && !stack.empty())
          (n == "LabelID" ? stack.back().label_id : stack.back().status_id) = std::move(v);
      } else if (n == "TextSettings") {
        in_text_settings = false;
      } else if (n == "Target") {
        if (!c_target) continue;
        c_target = false;
        auto v = parse_target(trimmed(buffer));
        // Zero and negative targets count as no target.
        if (v && counts_words && *v >= 1 && !stack.empty()) stack.back().target = *v;
      }
    }
  }
  // The loop ends alike at the end of the text and on a parse error, so the error is tested here,
  // before the check for an empty binder could report the wrong cause.
  if (r.failed()) return Err("XML parse error: " + r.error());
  if (out.items.empty()) return Err(std::string(kEmptyBinder));
  return out;
}

// The synopsis file comes first and the manifest's synopsis is the fallback, also when the file is
// there but holds no text once converted and trimmed. `files` may be null for an item without
// files.
std::string scriv_synopsis_text(const ScrivItemFiles* files, std::string_view manifest_synopsis) {
  if (files && files->synopsis && !files->synopsis->empty()) {
    std::string text = files->synopsis_is_text ? trimmed(platform::to_valid_utf8(*files->synopsis))
                                               : rtf_plain_text(*files->synopsis);
    if (!text.empty()) return text;
  }
  return trimmed(manifest_synopsis);
}

// ---- Import ----

namespace {

// State shared by the whole walk. It holds references, so the item files, the images, the
// connection and the list of written files must outlive it.
struct Context {
  const ScrivItems& items;
  const ScrivImages& images;
  db::Connection& conn;
  std::unordered_map<std::string, std::string> labels;    // manifest id -> project id
  std::unordered_map<std::string, std::string> statuses;  // manifest id -> project id
  // Empty until import_scriv has made the folder, which it must do before the first item is
  // imported.
  std::string research_folder;
  std::optional<std::string> catch_all;  // the "Unknown" folder, once made
  // Without it no image target exists, so picture items are not saved and texts are converted
  // without their pictures.
  std::optional<fs::path> assets_dir;
  // Without it no research file can be stored, and such items become empty notes instead.
  std::optional<fs::path> project_dir;
  std::vector<fs::path>& written;

  const ScrivItemFiles* files(const std::string& id) const {
    auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second;
  }
  // An id missing from the map gives no label, which covers both unknown ids and labels that could
  // not be stored.
  std::optional<std::string> label(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    auto it = labels.find(*id);
    return it == labels.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> status(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    auto it = statuses.find(*id);
    return it == statuses.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// Declared ahead because import_children and this function call each other.
Status import_scriv_item(const ScrivBinderItem& item, const std::string& parent, int32_t position, bool in_draft,
                         Context& ctx);

// As with the synopsis, the notes file is preferred and the manifest's notes are used when the
// file is missing or has no text.
std::string item_notes(const ScrivItemFiles* files, const ScrivBinderItem& item) {
  if (files && files->notes_rtf && !files->notes_rtf->empty()) {
    std::string text = rtf_plain_text(*files->notes_rtf);
    if (!text.empty()) return text;
  }
  return item.notes;
}

// Imports the children in binder order and stops at the first failure. `first` leaves room for a
// document already placed under the same parent.
Status import_children(const ScrivBinderItem& item, const std::string& parent, bool in_draft, Context& ctx,
                       int32_t first = 0) {
  int32_t i = first;
  for (const auto& child : item.children) PARVEL_CHECK(import_scriv_item(child, parent, i++, in_draft, ctx));
  return {};
}

// A comment that cannot be stored is logged and skipped, so it does not stop the import.
void insert_comment(db::Connection& conn, const std::string& doc_id, const std::string& anchor,
                    const std::string& text) {
  auto r = conn.execute(
      "INSERT INTO comments (id, document_id, anchor_id, content, author, created_at, is_resolved) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      new_uuid_string(), doc_id, anchor, text, std::string(), db::now_rfc3339(), int64_t{0});
  if (!r.ok()) write_app_log("import", "An imported comment was not stored: " + r.error());
}

// Items that are neither texts nor folders: a research document from the
// item's content file, else an empty note in the "Unknown" folder.
Status import_scriv_research_item(const ScrivBinderItem& item, const std::string& parent, bool in_draft,
                                  Context& ctx) {
  const ScrivItemFiles* files = ctx.files(item.id);
  std::string doc_id;
  if (files && ctx.project_dir && files->research_file) {
    const ScrivResearchFile& file = *files->research_file;
    std::optional<db::Document> doc;
    // A web archive is first converted to a page. If that fails, `doc` stays empty and the block
    // below stores the raw bytes like those of any other file.
    if (platform::ascii_iequal(file.extension, "webarchive")) {
      auto page = import_webarchive(ctx.conn, *ctx.project_dir, item.title, file.bytes, parent);
      if (page.ok()) doc = std::move(*page);
    }
    if (!doc) {
      PARVEL_TRY(db::Document stored,
                 import_research_bytes(ctx.conn, *ctx.project_dir, item.title, file.extension, file.bytes, parent));
      doc = std::move(stored);
    }
    ctx.written.push_back(*ctx.project_dir / fs::path(doc->file_path));
    doc_id = doc->id;
    // The importers above take no synopsis, notes or tags, so these are written in a second step
    // once the document exists. Losing them is logged and does not fail the import.
    auto meta = db::write_document_meta(ctx.conn, doc_id, scriv_synopsis_text(files, item.synopsis),
                                        item_notes(files, item), ctx.label(item.label_id), ctx.status(item.status_id));
    if (!meta.ok()) write_app_log("import", "An imported research item kept no notes: " + meta.error());
  } else {
    // The folder is made when the first item needs it and then reused, so a project without such
    // items gets none. It goes after the children already in the research folder; if they cannot
    // be counted, its position is 0.
    if (!ctx.catch_all) {
      auto count = db::count_child_documents(ctx.conn, ctx.research_folder);
      std::string folder = new_uuid_string();
      PARVEL_CHECK(db::insert_document(ctx.conn, new_document_record(folder, ctx.research_folder, "Unknown", "",
                                                                     "folder", count.ok() ? *count : 0, "", "")));
      ctx.catch_all = std::move(folder);
    }
    doc_id = new_uuid_string();
    PARVEL_CHECK(
        db::insert_document(ctx.conn, new_document_record(doc_id, *ctx.catch_all, item.title, "", "note", 0, "", "")));
  }
  // Children hang below the new document whichever branch made it, so the binder's nesting is
  // kept.
  return import_children(item, doc_id, in_draft, ctx);
}

// Chooses the document kind, or nothing for items the research path must handle. In the manuscript
// a text with a text directly below it is a chapter and other texts are scenes, unless the title
// names a kind of its own, which wins. Outside the manuscript texts are notes and the folder types
// are folders.
std::optional<std::string> item_kind(const ScrivBinderItem& item, bool in_draft) {
  const std::string& t = item.type;
  if (in_draft) {
    if (t == "Text") {
      bool text_child = false;
      for (const auto& c : item.children) text_child = text_child || c.type == "Text";
      std::string kind = text_child ? "chapter" : "scene";
      if (auto k = chapter_kind_from_title(item.title)) kind = *k;
      return kind;
    }
    if (t == "Folder" || t == "DraftFolder") return "chapter";
    return std::nullopt;
  }
  if (t == "Text") return "note";
  if (t == "Folder" || t == "RootFolder" || t == "DraftFolder" || t == "ResearchFolder") return "folder";
  return std::nullopt;
}

// Converts the item's text, inserts its document, then adds the target, comments and children,
// which need the document's id. Failing to insert a document ends the import, while a lost target
// or comment is only logged.
Status import_scriv_item(const ScrivBinderItem& item, const std::string& parent, int32_t position, bool in_draft,
                         Context& ctx) {
  std::optional<std::string> kind = item_kind(item, in_draft);
  if (!kind) return import_scriv_research_item(item, parent, in_draft, ctx);
  const ScrivItemFiles* files = ctx.files(item.id);

  std::string content;
  RtfCommentSource source;
  std::vector<RtfComment> anchored;
  // A folder outside the manuscript may hold text of its own; the binder's
  // folders hold none, so its text becomes the folder's first note.
  const bool folder = *kind == "folder";
  bool folder_text = false;
  if (!folder || (files && files->content_rtf)) {
    std::optional<ImageImportTarget> target;
    if (ctx.assets_dir) target = ImageImportTarget{*ctx.assets_dir, &ctx.written};
    tiptap::TiptapDoc doc;
    bool done = false;
    // A picture saved for the item becomes its whole content and the RTF is not read. If saving
    // fails, `done` stays false and the RTF is used.
    if (auto img = ctx.images.find(item.id); img != ctx.images.end() && target) {
      if (auto saved = save_imported_image(img->second, *target)) {
        doc.content.push_back(saved_image_node(*saved));
        done = true;
      }
    }
    if (!done && files && files->content_rtf) {
      // The conversion looks comment texts up here and records the bookmarks it meets in
      // `anchored_names`, which later tells anchored comments from the rest.
      if (files) source.comment_texts = files->comments;
      auto [converted, comments] =
          rtf_to_doc(*files->content_rtf, files->style_kinds, ctx.images, target ? &*target : nullptr, &source);
      doc = std::move(converted);
      anchored = std::move(comments);
      if (*kind == "chapter" || typst_markup::is_front_matter_kind(*kind) || typst_markup::is_back_matter_kind(*kind))
        drop_leading_title_node(doc.content, item.title);
      headings_to_subheadings(doc.content);
      // A contents or title page whose text is more than that page shows
      // is a text of the manuscript.
      if (!page_kind_keeps_content(*kind, doc.content)) {
        // Same rule as in item_kind but without the title, because the title is what chose the
        // page kind being dropped.
        bool text_child = false;
        for (const auto& c : item.children) text_child = text_child || c.type == "Text";
        kind = text_child ? "chapter" : "scene";
      }
    }
    if (folder)
      folder_text = tiptap::nodes_to_plain_text(doc.content).find_first_not_of(" \t\r\n") != std::string::npos;
    // An ordinary document gets its content even when nothing was converted; a folder only when it
    // has text other than white space.
    if (!folder || folder_text) content = tiptap::doc_json_from_nodes(doc);
  }

  const std::string id = new_uuid_string();
  std::string folder_content;
  // The folder's own record is stored without content, so its text is set aside here for the note
  // made further down.
  if (folder) folder_content = std::move(content);
  db::Document record = new_document_record(id, parent, item.title, folder ? std::string() : std::move(content), *kind,
                                            position, scriv_synopsis_text(files, item.synopsis), item_notes(files, item));
  record.label_id = ctx.label(item.label_id);
  record.status_id = ctx.status(item.status_id);
  // Must precede the writes below, which refer to this document by id.
  PARVEL_CHECK(db::insert_document(ctx.conn, record));

  if (item.target) {
    auto st = db::write_document_targets(ctx.conn, {id}, item.target);
    if (!st.ok()) write_app_log("import", "An imported word target was not stored: " + st.error());
  }
  if (!folder_text)
    for (const auto& c : anchored) insert_comment(ctx.conn, id, c.id, c.text);
  // Comments whose bookmark was not met in the text are kept on the document itself under the
  // anchor "global". If no RTF was converted, that is all of them.
  if (files)
    for (const auto& [name, text] : files->comments)
      if (!source.anchored_names.count(name)) insert_comment(ctx.conn, id, "global", text);

  // The folder's text becomes a note at position 0 and the children start at 1, so two children
  // get positions 1 and 2. The anchored comments go to the note because their marks are in its
  // text.
  if (folder_text) {
    const std::string note_id = new_uuid_string();
    PARVEL_CHECK(
        db::insert_document(ctx.conn, new_document_record(note_id, id, item.title, std::move(folder_content), "note", 0, "", "")));
    for (const auto& c : anchored) insert_comment(ctx.conn, note_id, c.id, c.text);
    return import_children(item, id, in_draft, ctx, 1);
  }
  return import_children(item, id, in_draft, ctx);
}

// Adds the manifest's labels (or statuses) the project lacks, matched by name
// with ASCII case ignored; answers manifest id -> project id. A row that
// cannot be written is left out of the map.
template <typename Entry, typename Color>
std::unordered_map<std::string, std::string> merge_tags(db::Connection& conn, std::vector<Entry> existing,
                                                        const char* insert_sql, const auto& incoming, Color&& color) {
  std::unordered_map<std::string, std::string> map;
  for (const auto& tag : incoming) {
    const Entry* match = nullptr;
    for (const auto& e : existing)
      if (platform::ascii_iequal(e.name, tag.name)) {
        match = &e;
        break;
      }
    if (match) {
      // `match` points into `existing`, so it is used before the push_back below can move the
      // elements.
      map[tag.id] = match->id;
      continue;
    }
    Entry added;
    added.id = new_uuid_string();
    added.name = tag.name;
    added.color = std::string(color(tag));
    // Places the new tag after those already there: with three present, the new one gets position
    // 3.
    added.position = static_cast<int32_t>(existing.size());
    auto r = conn.execute(insert_sql, added.id, added.name, added.color, static_cast<int64_t>(added.position));
    if (!r.ok()) {
      write_app_log("import", "An imported label or status was not stored: " + r.error());
      continue;
    }
    // The id is copied into the map before `added` is moved away. Adding it to `existing` lets a
    // later manifest tag of the same name map to this row instead of creating another.
    map[tag.id] = added.id;
    existing.push_back(std::move(added));
  }
  return map;
}

}  // namespace

// Returns the id of the new folder that holds the manuscript. The manifest is parsed before
// commit_import starts, so a broken or empty one changes nothing in the database.
Result<std::string> import_scriv(std::string_view manifest_text, const ScrivItems& items, const ScrivImages& images,
                                 db::Connection& conn, std::string_view draft_folder_id,
                                 std::string_view research_folder_id, const std::optional<fs::path>& assets_dir,
                                 const std::optional<fs::path>& project_dir) {
  PARVEL_TRY(ScrivManifest manifest, read_scriv_manifest(manifest_text));
  ImportFiles files;
  return commit_import(conn, files, [&](db::Connection& c) -> Result<std::string> {
    auto labels = db::load_labels(c);
    auto statuses = db::load_statuses(c);
    // The values follow the order of Context's fields; the three empty ones are filled in below.
    Context ctx{items, images, c, {}, {}, {}, std::nullopt, assets_dir, project_dir, files.written()};
    ctx.labels = merge_tags(c, labels.ok() ? std::move(*labels) : std::vector<db::Label>{},
                            "INSERT INTO labels (id,name,color,position) VALUES (?1,?2,?3,?4)", manifest.labels,
                            [](const ScrivLabel& l) -> std::string_view { return l.color; });
    ctx.statuses = merge_tags(c, statuses.ok() ? std::move(*statuses) : std::vector<db::StatusEntry>{},
                              "INSERT INTO statuses (id,name,color,position) VALUES (?1,?2,?3,?4)", manifest.statuses,
                              [](const ScrivStatus&) { return kNewStatusColor; });

    const std::string name = import_folder_name();
    // Adds a folder after the present children of `parent`. Both calls use the same name, so the
    // manuscript and research halves of one import can be matched.
    auto folder = [&](std::string_view parent) -> Result<std::string> {
      auto count = db::count_child_documents(c, parent);
      std::string id = new_uuid_string();
      PARVEL_CHECK(db::insert_document(
          c, new_document_record(id, std::string(parent), name, "", "folder", count.ok() ? *count : 0, "", "")));
      return id;
    };
    PARVEL_TRY(std::string draft_folder, folder(draft_folder_id));
    PARVEL_TRY(ctx.research_folder, folder(research_folder_id));

    // Advances only for items placed in the research folder, so the manuscript and trash folders
    // leave no gaps in the positions.
    int32_t research_position = 0;
    for (const auto& item : manifest.items) {
      if (item.type == "DraftFolder" || item.type == "RootFolder") {
        // The binder's manuscript folder gets no document of its own; its children go straight
        // into the new folder and are imported as manuscript items.
        PARVEL_CHECK(import_children(item, draft_folder, true, ctx));
      } else if (item.type == "TrashFolder") {
        continue;
      } else {
        PARVEL_CHECK(import_scriv_item(item, ctx.research_folder, research_position++, false, ctx));
      }
    }
    return draft_folder;
  });
}

// Runs the whole import from a file path: the file is read into memory, unpacked, then stored. An
// error in an earlier step returns before the later ones start.
Result<std::string> import_scriv_archive(const ImportSource& source) {
  PARVEL_TRY(std::string bytes, read_import_file(source.source_path));
  const std::string name = platform::path_to_text_lossy(fs::path(source.source_path).filename());
  PARVEL_TRY(ScrivArchive archive, read_scriv_archive(std::move(bytes), name));
  return import_scriv(archive.manifest, archive.items, archive.images, *source.conn, source.draft_folder_id,
                      source.research_folder_id, source.assets_dir, source.project_dir);
}

}  // namespace parvel::ingest
