#include "ingest/import_records.hpp"

#include <algorithm>
#include <system_error>

#include "db/clock.hpp"
#include "platform/ascii.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace uni = tiptap::uni;

void drop_soft_hyphens(std::string& text) {
  constexpr std::string_view kSoftHyphen = "\u00ad";
  for (size_t at = text.find(kSoftHyphen); at != std::string::npos; at = text.find(kSoftHyphen, at))
    text.erase(at, kSoftHyphen.size());
}

namespace {

void drop_text_soft_hyphens(TiptapNode& node) {
  if (node.text) drop_soft_hyphens(*node.text);
  for (auto& c : node.content) drop_text_soft_hyphens(c);
}

}  // namespace

db::Document new_document_record(std::string id, std::string parent_id, std::string name, std::string content,
                                 std::string doc_type, int32_t position, std::string synopsis, std::string notes) {
  db::Document d;
  d.id = std::move(id);
  d.parent_id = std::move(parent_id);
  // A soft hyphen is a break for one page's lines, no part of a name.
  drop_soft_hyphens(name);
  d.name = uni::trim(name).empty() ? std::string("Untitled") : std::move(name);
  d.content = std::move(content);
  d.doc_type = std::move(doc_type);
  d.position = position;
  d.created_at = db::now_rfc3339();
  d.updated_at = d.created_at;
  d.synopsis = std::move(synopsis);
  d.notes = std::move(notes);
  d.linked_entry_ids = "[]";
  d.show_heading = true;
  return d;
}

std::string new_uuid_string() { return db::new_id(); }

std::optional<std::string> chapter_kind_from_title(std::string_view title) {
  const std::string lower = uni::to_lower(title);
  const std::string_view s = uni::trim(lower);
  auto is = [&](std::initializer_list<std::string_view> xs) {
    for (auto x : xs)
      if (s == x) return true;
    return false;
  };
  auto starts = [&](std::initializer_list<std::string_view> xs) {
    for (auto x : xs)
      if (s.starts_with(x)) return true;
    return false;
  };
  auto contains = [&](std::initializer_list<std::string_view> xs) {
    for (auto x : xs)
      if (s.find(x) != std::string_view::npos) return true;
    return false;
  };
  if (is({"titlepage", "title page", "half title", "half-title", "half titlepage"})) return "title_page";
  if (starts({"copyright"})) return "copyright";
  if (is({"epigraph"})) return "epigraph";
  if (is({"foreword"})) return "foreword";
  if (is({"dedication"})) return "dedication";
  if (is({"legal notice", "legal notices"})) return "copyright";
  if (starts({"preface"})) return "preface";
  if (is({"toc", "contents", "table of contents"})) return "toc";
  if (contains({"about the author"}) || is({"about the writer", "about the writers"})) return "about_author";
  if (contains({"acknowledgment", "acknowledgement"})) return "acknowledgments";
  if (is({"glossary"}) || starts({"glossary of"})) return "glossary";
  if (contains({"also by"}) || starts({"books by", "other books by", "other titles by", "other works by"}))
    return "also_by";
  if (contains({"reading group", "book club", "discussion guide", "discussion question", "reader's guide",
                "readers guide"}) ||
      is({"faq"}) || starts({"faq:"}) || contains({"frequently asked"}))
    return "book_club";
  return std::nullopt;
}

namespace {

// Lines of a contents page: paragraphs and list items holding text, nested
// lists; `all_linked` is cleared by a text without a link mark.
bool contents_lines(const std::vector<TiptapNode>& nodes, bool& all_linked, int depth = 0) {
  if (depth > 32) return false;
  for (const auto& n : nodes) {
    if (n.type == "text") {
      const bool linked = std::any_of(n.marks.begin(), n.marks.end(), [](const TiptapMark& m) { return m.type == "link"; });
      if (!linked && !uni::trim(n.text.value_or("")).empty()) all_linked = false;
      continue;
    }
    if (n.type == "hardBreak") continue;
    if (n.type != "paragraph" && n.type != "bulletList" && n.type != "orderedList" && n.type != "listItem" &&
        n.type != "heading" && n.type != "subheading")
      return false;
    if (!contents_lines(n.content, all_linked, depth + 1)) return false;
  }
  return true;
}

}  // namespace

size_t word_count(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    const bool space = uni::is_white_space(uni::next_cp(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool page_kind_keeps_content(std::string_view kind, const std::vector<TiptapNode>& nodes,
                             std::optional<bool> lines_link_into_book) {
  if (kind == "toc") {
    bool all_linked = true;
    if (!contents_lines(nodes, all_linked)) return false;
    if (nodes_plain_text(nodes).empty()) return true;
    return lines_link_into_book.value_or(all_linked);
  }
  if (kind == "title_page") {
    // A title, a subtitle, the author's name, a publisher's line or two.
    constexpr size_t kLines = 8, kWords = 60;
    size_t lines = 0, words = 0;
    for (const auto& n : nodes) {
      if (n.type == "image" || n.type == "horizontalRule") continue;
      if (n.type != "paragraph" && n.type != "heading" && n.type != "subheading") return false;
      for (const auto& c : n.content)
        if (c.type != "text" && c.type != "hardBreak") return false;
      ++lines;
      words += word_count(node_raw_text(n));
    }
    return lines <= kLines && words <= kWords;
  }
  return true;
}

void headings_to_subheadings(std::vector<TiptapNode>& nodes) {
  for (auto& n : nodes) {
    if (n.type == "subheading") drop_text_soft_hyphens(n);
    if (n.type != "heading") continue;
    drop_text_soft_hyphens(n);
    // The editor's subheadings have two levels: a third or deeper heading
    // keeps the lower one.
    const bool minor = n.heading_level().value_or(2) >= 3;
    n.type = "subheading";
    n.attrs.erase("level");
    if (minor) n.set_attr("level", json::Value(3));
  }
}

void drop_leading_title_node(std::vector<TiptapNode>& nodes, std::string_view title) {
  if (nodes.empty()) return;
  const TiptapNode& first = nodes.front();
  if (first.type != "heading" && first.type != "paragraph") return;
  std::string text;
  first.append_plain_text(text);
  std::string_view t = uni::trim(text);
  if (t.empty()) return;
  if (platform::ascii_iequal(uni::trim(title), t)) nodes.erase(nodes.begin());
}

std::string node_raw_text(const TiptapNode& node) {
  std::string out = node.text.value_or("");
  for (const auto& c : node.content) out += node_raw_text(c);
  return out;
}

std::optional<std::string> node_trimmed_text(const TiptapNode& node) {
  std::string raw = node_raw_text(node);
  std::string_view t = uni::trim(raw);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string nodes_plain_text(const std::vector<TiptapNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    if (n.text) out += *n.text;
    out += nodes_plain_text(n.content);
  }
  return std::string(uni::trim(out));
}

TiptapMark import_comment_mark(std::string_view comment_id) {
  TiptapMark m("comment");
  m.set_attr("commentId", json::Value(std::string(comment_id)));
  return m;
}

TiptapNode image_node(std::string_view file_name) {
  TiptapNode n("image");
  n.set_attr("src", json::Value(std::string(file_name)));
  n.set_attr("sizeVariant", json::Value(std::string("m")));
  n.set_attr("caption", json::Value(std::string()));
  return n;
}

TiptapNode image_node_with_size(std::string_view file_name, uint32_t width, uint32_t height) {
  TiptapNode n = image_node(file_name);
  n.set_attr("nativeWidth", json::Value(static_cast<uint64_t>(width)));
  n.set_attr("nativeHeight", json::Value(static_cast<uint64_t>(height)));
  return n;
}

TiptapNode saved_image_node(const SavedImage& saved) {
  if (saved.size) return image_node_with_size(saved.file_name, saved.size->first, saved.size->second);
  return image_node(saved.file_name);
}

std::optional<std::pair<uint32_t, uint32_t>> stored_image_size(std::string_view bytes) {
  return platform::picture_header_size(bytes);
}

namespace {
const char* stored_extension(platform::PictureFormat f) {
  switch (f) {
    case platform::PictureFormat::Png: return "png";
    case platform::PictureFormat::Jpeg: return "jpg";
    case platform::PictureFormat::Gif: return "gif";
    case platform::PictureFormat::Webp: return "webp";
    default: return nullptr;
  }
}

// Writes the file; a failed write leaves nothing behind.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  if (platform::write_file(path, bytes).ok()) return true;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return false;
}
}  // namespace

bool looks_like_svg(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 4096);
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  head = uni::trim_start(head);
  return head.starts_with('<') && platform::ascii_lower(head).find("<svg") != std::string::npos;
}

std::optional<std::string> imported_svg_refusal(std::string_view bytes) {
  if (platform::sniff_picture(bytes) != platform::PictureFormat::Unknown || !looks_like_svg(bytes)) return std::nullopt;
  auto kept = platform::kept_drawing(bytes);
  if (kept.ok()) return std::nullopt;
  return kept.error();
}

std::optional<SavedImage> save_imported_image(std::string_view bytes, const std::filesystem::path& folder,
                                              std::vector<std::filesystem::path>& written) {
  const platform::PictureFormat format = platform::sniff_picture(bytes);
  if (format == platform::PictureFormat::Unknown && looks_like_svg(bytes)) {
    // A drawing is kept as the rewrite writes it anew, as the e-book export
    // carries it; one it would draw less of comes in as a PNG drawn from it.
    auto kept = platform::kept_drawing(bytes);
    if (!kept.ok()) return std::nullopt;
    SavedImage saved{new_uuid_string() + (kept->drawn ? ".png" : ".svg"),
                     kept->drawn ? std::optional(std::make_pair(kept->width, kept->height)) : std::nullopt};
    const auto path = folder / saved.file_name;
    if (!write_new_file(path, kept->bytes)) return std::nullopt;
    written.push_back(path);
    return saved;
  }
  if (const char* ext = stored_extension(format)) {
    SavedImage saved{new_uuid_string() + "." + ext, stored_image_size(bytes)};
    const auto path = folder / saved.file_name;
    if (!write_new_file(path, bytes)) return std::nullopt;
    written.push_back(path);
    return saved;
  }
  auto decoded = platform::decode_picture(bytes);
  if (!decoded.ok()) return std::nullopt;
  auto png = platform::encode_picture(*decoded, platform::PictureFormat::Png);
  if (!png.ok()) return std::nullopt;
  SavedImage saved{new_uuid_string() + ".png", std::make_pair(decoded->width(), decoded->height())};
  const auto path = folder / saved.file_name;
  if (!write_new_file(path, *png)) return std::nullopt;
  written.push_back(path);
  return saved;
}

}  // namespace parvel::ingest
