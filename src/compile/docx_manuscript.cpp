#include "compile/docx_manuscript.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/zip.hpp"
#include "book_index/collector.hpp"
#include "compile/doc_helpers.hpp"
#include "compile/docx_plain_body.hpp"
#include "db/collections.hpp"
#include "db/collections_compile.hpp"
#include "fonts/image_dirs.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "platform/picture/picture.hpp"
#include "rtl/direction.hpp"
#include "rtl/docx_rtl.hpp"
#include "tiptap/copyright_placeholders.hpp"
#include "tiptap/smart_quotes.hpp"
#include "tiptap/text.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/unicode_case.hpp"
#include "typst_engine/body/images.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::compile {
namespace {

using docx::Paragraph;
using docx::Run;
using tiptap::TiptapNode;

constexpr std::string_view kTimes = "Times New Roman";
// The fourth heading level: a third-level subheading of a nested document.
const std::string kHeading4 = "Heading4";
// Code: a style of its own (pandoc's and our import's name for it), in a
// font whose letters are all of one width.
constexpr std::string_view kCodeFont = "Courier New";
// The word variant's paragraph styles of code, and of code in a quote.
constexpr const char* kCodeStyle = "SourceCode";
constexpr const char* kQuotedCodeStyle = "BlockQuoteCode";
// The bookmarks between quotes side by side are numbered above those of the
// index's ranges.
constexpr uint64_t kQuoteGapBookmarks = 1'100'000'000;
constexpr int64_t kEmuPerTwip = 635;

std::string trimmed(std::string_view s) { return std::string(tiptap::uni::trim(s)); }

// A document's content as the body reads it: a copyright page has its
// placeholders filled from the book's metadata first.
tiptap::TiptapDoc parse_compiled_content(const CompileDocument& d, const theme_config::ProjectStyleConfig& style) {
  if (d.doc_type == "copyright")
    return tiptap::parse_doc_json(tiptap::fill_copyright_placeholders(d.content, style.book_metadata));
  return tiptap::parse_doc_json(d.content);
}

// Whether stored document JSON may hold right-to-left text or a "dir"
// attribute of "rtl". It cannot without an escape ("\u"), the letters
// "rtl", or a byte from 0xD6 up: every right-to-left letter starts with one
// in UTF-8. A copyright page gets its placeholders filled first, so the
// stored text alone does not tell.
bool may_hold_rtl(std::string_view json) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen starting points at a time: "\u", "rtl" or a byte from 0xD6 up.
  // (Searching for "rtl" with the library stops at every "r" of the text.)
  const char* p = json.data();
  const __m128i r = _mm_set1_epi8('r'), t = _mm_set1_epi8('t'), l = _mm_set1_epi8('l'),
                backslash = _mm_set1_epi8('\\'), u = _mm_set1_epi8('u'),
                rtl_lead = _mm_set1_epi8(static_cast<char>(0xD6));
  for (; i + 18 <= json.size(); i += 16) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const __m128i rtl = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(x0, r), _mm_cmpeq_epi8(x1, t)), _mm_cmpeq_epi8(x2, l));
    const __m128i escape = _mm_and_si128(_mm_cmpeq_epi8(x0, backslash), _mm_cmpeq_epi8(x1, u));
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(x0, rtl_lead), x0);  // x0 >= 0xD6
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(rtl, escape), high)) != 0) return true;
  }
#endif
  const std::string_view rest = json.substr(i);
  if (rest.find("\\u") != std::string_view::npos || rest.find("rtl") != std::string_view::npos) return true;
  for (char c : rest)
    if (static_cast<unsigned char>(c) >= 0xD6) return true;
  return false;
}

bool is_manuscript_excluded_kind(std::string_view kind) {
  static constexpr std::string_view kinds[] = {"toc",      "index",      "teaser",       "also_by",        "foreword",
                                               "book_club", "dedication", "about_author", "acknowledgments"};
  return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// A document the manuscript leaves out altogether.
bool is_left_out(const CompileRequest& request, const CompileDocument& d) {
  const bool manuscript = request.docx_variant == shared::DocxVariant::Word && request.options.manuscript_format;
  const bool whole = !request.include_ids.has_value();
  return manuscript && (d.doc_type == "copyright" || d.doc_type == "title_page" ||
                        (whole && is_manuscript_excluded_kind(d.doc_type)));
}

// Whether the body writes the document's own content (the special pages
// write something else, or nothing).
bool writes_own_content(const CompileRequest& request, const CompileDocument& d) {
  return !is_left_out(request, d) && d.doc_type != "index" && d.doc_type != "references" &&
         d.doc_type != "title_page" && d.doc_type != "full_page_image";
}

int32_t text_width(const CompileRequest& r) {
  return r.options.paper_size == paper::PaperSize::A4 ? 9026 : 9360;
}

Run times_run(std::string_view text, std::optional<uint32_t> size, bool bold) {
  Run r;
  r.props.font_ascii = std::string(kTimes);
  r.props.size = size;
  r.props.bold = bold;
  r.text(text);
  return r;
}

// Times New Roman in the ASCII and high-ANSI slots.
Run times_both_run(uint32_t size, bool bold) {
  Run r;
  r.props.font_ascii = std::string(kTimes);
  r.props.font_hansi = std::string(kTimes);
  r.props.size = size;
  r.props.bold = bold;
  return r;
}

// The body of one export: paragraphs are held back one at a time, so that a
// comment range carried out of a paragraph can still be ended inside it.
class BodyWriter {
 public:
  BodyWriter(const CompileRequest& request, const std::vector<CompileDocument>& docs,
             const theme_config::ProjectStyleConfig& style, const DocxStyleIds& ids,
             const DocxCommentTables& comments, const std::optional<typst_markup::RenderedCitations>& citations,
             docx::Document& doc, std::vector<std::optional<tiptap::TiptapDoc>>& parsed, bool direct)
      : parsed_(parsed),
        request_(request),
        docs_(docs),
        style_(style),
        ids_(ids),
        comments_(comments),
        citations_(citations),
        doc_(doc),
        ctx_{doc, std::string(kTimes), 24},
        word_(request.docx_variant == shared::DocxVariant::Word),
        manuscript_(word_ && request.options.manuscript_format),
        direct_(direct) {
    // Pictures in lists and notes are placed as the body's are.
    ctx_.figure = [this](const TiptapNode& node) { return figure(node); };
    // A note's blocks are written as the body's are, in the note.
    ctx_.blocks = [this](const std::vector<TiptapNode>& nodes) { return note_paragraphs(nodes); };
  }
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  void write() {
    if (manuscript_) manuscript_block();
    const bool has_title_page =
        std::any_of(docs_.begin(), docs_.end(), [](const CompileDocument& d) { return d.doc_type == "title_page"; });
    if (manuscript_ || !has_title_page) title_block();
    for (size_t i = 0; i < docs_.size(); ++i) document(docs_[i], i);
    flush();
    doc_.numbering_instances = instances_;
    if (manuscript_) running_header();
  }

 private:
  void add(Paragraph p) {
    flush();
    pending_ = std::move(p);
  }
  void flush() {
    if (pending_) doc_.add_paragraph(std::move(*pending_));
    pending_.reset();
  }

  uint64_t manuscript_words() const {
    uint64_t total = 0;
    const bool whole = !request_.include_ids.has_value();
    for (const CompileDocument& d : docs_) {
      if (d.doc_type == "title_page" || d.doc_type == "copyright") continue;
      if (whole && is_manuscript_excluded_kind(d.doc_type)) continue;
      total += d.word_count;
    }
    return total;
  }

  void manuscript_block() {
    Paragraph contact;
    contact.tabs.push_back({"right", text_width(request_)});
    Run r;
    r.props.font_ascii = std::string(kTimes);
    r.props.size = 24;
    bool first = true;
    for (std::string_view line : db::collect_nonblank_lines(request_.metadata.contact_info)) {
      if (!first) r.line_break();
      first = false;
      r.text(trimmed(line));
    }
    r.tab();
    r.text(manuscript_word_count_text(manuscript_words()));
    contact.add(r);
    add(std::move(contact));
    for (int i = 0; i < 8; ++i) add(Paragraph{});
  }

  std::string subtitle_style() const { return word_ ? "Subtitle" : "Author"; }

  void centred_paragraph(std::string style, const Run& run) {
    Paragraph p;
    p.style = std::move(style);
    p.align = "center";
    p.add(run);
    add(std::move(p));
  }

  void title_block() {
    const CompileMeta& m = request_.metadata;
    if (!m.title.empty()) centred_paragraph("Title", times_run(m.title, std::nullopt, true));
    if (!m.author.empty()) centred_paragraph(subtitle_style(), docx_times_run_12pt("by " + m.author));
  }

  void title_page(const CompileDocument& d) {
    const CompileMeta& m = request_.metadata;
    std::string title = d.book_title ? *d.book_title : m.title;
    std::string subtitle = d.book_title ? std::string() : m.subtitle;
    if (!title.empty()) centred_paragraph("Title", times_run(title, std::nullopt, true));
    if (!subtitle.empty()) centred_paragraph(subtitle_style(), docx_times_run_12pt(subtitle));
    if (!m.author.empty()) centred_paragraph(subtitle_style(), docx_times_run_12pt("by " + m.author));
  }

  // The notice the typeset and e-book copyright pages open with.
  void copyright_notice() {
    for (const auto& line : tiptap::copyright_notice(style_.special_pages.copyright, request_.metadata.year,
                                                     request_.metadata.author)) {
      Paragraph p;
      p.add(docx_times_run_12pt(line));
      add(std::move(p));
    }
  }

  // True for a document inside another document of the export (a chapter
  // of a part, a section of a chapter).
  bool nested(const CompileDocument& d) const {
    if (!d.parent_id) return false;
    return std::any_of(docs_.begin(), docs_.end(), [&](const CompileDocument& o) { return o.id == *d.parent_id; });
  }

  void heading(const CompileDocument& d, bool page_break) {
    Paragraph p;
    // A nested document's title is the second heading level, so that word
    // processors (and the program's own import) keep it inside its parent.
    p.style = word_ && nested(d) ? ids_.subheading : ids_.chapter_title;
    p.align = "center";
    p.page_break_before = page_break;
    p.add(times_run(d.title, word_ ? std::optional<uint32_t>(32) : std::nullopt, true));
    add(std::move(p));
  }

  void index_page(const CompileDocument& d) {
    heading(d, true);
    Paragraph p;
    Run r = times_both_run(24, false);
    r.field(" INDEX \\c \"2\" \\h \"A\" \\e \", \" ", true,
            "Right-click here and choose Update Field to build the index.");
    p.add(r);
    add(std::move(p));
  }

  void bibliography() {
    if (!citations_ || citations_->entries.empty()) return;
    const auto& c = *citations_;
    Paragraph brk;
    brk.add(Run().page_break());
    add(std::move(brk));
    Paragraph head;
    Run hr = times_both_run(32, true);
    hr.text(c.title);
    head.add(hr);
    add(std::move(head));
    int32_t hanging = 0;
    bool any_label = false;
    size_t longest = 0;
    for (const auto& label : c.labels) {
      if (!label) continue;
      any_label = true;
      size_t n = 0;
      for (const auto& piece : *label) n += tiptap::uni::count_code_points(piece.text);
      longest = std::max(longest, n);
    }
    if (any_label) {
      const double width = 0.55 * static_cast<double>(longest) + 0.6;
      const double twips = std::round(width * 24 * 0.5 * 20);
      hanging = std::isfinite(twips)
                    ? static_cast<int32_t>(std::min<double>(twips, std::numeric_limits<int32_t>::max()))
                    : 0;
    }
    auto pieces = [](Paragraph& p, const typst_markup::CitationRuns& runs) {
      for (const Run& r : db::collect_citation_docx_runs<Run>(runs, std::string(kTimes), 24)) p.add(r);
    };
    for (size_t i = 0; i < c.entries.size(); ++i) {
      Paragraph p;
      const auto* label = i < c.labels.size() && c.labels[i] ? &*c.labels[i] : nullptr;
      if (label != nullptr && any_label) {
        p.ind_left = hanging;
        p.ind_hanging = hanging;
        pieces(p, *label);
        p.add(Run().tab());
      } else if (c.hanging_indent) {
        p.ind_left = 720;
        p.ind_hanging = 720;
      }
      pieces(p, c.entries[i]);
      add(std::move(p));
    }
  }

  // A picture as the package stores it, with its pixel size (for a drawing,
  // its own size) and, for an SVG drawing, the drawing beside its drawn copy.
  struct DocxPicture {
    std::string extension;
    std::string bytes;
    std::pair<uint32_t, uint32_t> size;
    std::string svg;
  };

  std::optional<DocxPicture> read_picture(const std::filesystem::path& path) {
    auto bytes = platform::read_file(path);
    if (!bytes.ok()) return std::nullopt;
    if (platform::sniff_picture(bytes.value()) == platform::PictureFormat::Unknown &&
        typst_markup::looks_like_svg(path))
      return drawn_picture(std::move(bytes).value());
    std::string ext = "png";
    switch (platform::sniff_picture(bytes.value())) {
      case platform::PictureFormat::Jpeg: ext = "jpeg"; break;
      case platform::PictureFormat::Gif: ext = "gif"; break;
      case platform::PictureFormat::Webp: ext = "webp"; break;
      case platform::PictureFormat::Tiff: ext = "tiff"; break;
      case platform::PictureFormat::Bmp: ext = "bmp"; break;
      default: break;
    }
    auto size = platform::picture_header_size(bytes.value()).value_or(std::make_pair(800u, 600u));
    return DocxPicture{ext, std::move(bytes).value(), size, {}};
  }

  // An SVG drawing with its drawn copy; the drawing alone when it cannot be
  // drawn.
  static DocxPicture drawn_picture(std::string svg) {
    if (auto copy = docx::drawn_copy(svg))
      return DocxPicture{"png", std::move(copy->png), {copy->width, copy->height}, std::move(copy->svg)};
    return DocxPicture{"svg", std::move(svg), {800u, 600u}, {}};
  }

  void place_picture(Paragraph& p, DocxPicture pic, int64_t cx, int64_t cy, std::string_view alt = {}) {
    Run r;
    r.raw(doc_.add_picture(std::move(pic.bytes), pic.extension, cx, cy, alt, std::move(pic.svg)));
    p.add(r);
  }

  void full_page_image(const CompileDocument& d) {
    if (!d.title_image_path || d.title_image_path->empty()) return;
    std::filesystem::path path;
    if (request_.project_images_dir) {
      const std::filesystem::path base(*request_.project_images_dir);
      auto found = typst_markup::typst_image_or_skip(*d.title_image_path, &base);
      if (!found) return;
      path = *found;
    } else {
      path = *d.title_image_path;
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) return;
    }
    auto pic = read_picture(path);
    if (!pic) return;
    const double w = std::max<uint32_t>(pic->size.first, 1);
    const double h = std::max<uint32_t>(pic->size.second, 1);
    const double page_h = static_cast<double>(doc_.page_height) * kEmuPerTwip - 1828800.0;
    const double text_w = static_cast<double>(text_width(request_)) * kEmuPerTwip;
    const double scale = std::min(page_h / h, text_w / w);
    auto clamp = [](double v) {
      return static_cast<int64_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
    };
    Paragraph p;
    p.style = "Figure";
    p.align = "center";
    p.page_break_before = true;
    place_picture(p, std::move(*pic), clamp(w * scale), clamp(h * scale));
    add(std::move(p));
  }

  void image(const TiptapNode& node) {
    for (Paragraph& p : figure(node)) add(std::move(p));
  }

  // The figure paragraph of a picture and its caption's; nothing when the
  // picture cannot be found, recognised or read.
  std::vector<Paragraph> figure(const TiptapNode& node) {
    if (!request_.project_images_dir) return {};
    const auto src = tiptap::attr_src(node);
    if (!src) return {};
    auto found = fonts::resolve_project_image_path(std::filesystem::path(*request_.project_images_dir), *src);
    if (!found || !typst_markup::sniff_image_file_format(*found)) return {};
    auto pic = read_picture(*found);
    if (!pic) return {};
    const auto native = tiptap::attr_native_size(node).value_or(pic->size);
    const int64_t width = static_cast<int64_t>(text_width(request_)) * kEmuPerTwip *
                          tiptap::size_variant_percent(node) / 100;
    const int64_t height = native.first == 0 ? width * 3 / 4
                                             : static_cast<int64_t>(static_cast<double>(width) * native.second /
                                                                    native.first);
    if (tiptap::in_note_body()) doc_.notes_hold_pictures = true;
    std::vector<Paragraph> out(1);
    out[0].style = "Figure";
    out[0].align = "center";
    place_picture(out[0], std::move(*pic), width, height, tiptap::attr_alt(node).value_or(""));
    const std::string caption = tiptap::attr_caption(node);
    if (!caption.empty()) {
      Paragraph c;
      c.style = "Caption";
      c.align = "center";
      c.add(docx_times_run_12pt(caption));
      out.push_back(std::move(c));
    }
    return out;
  }

  // A paragraph of the given style holding the items (nothing without items).
  void items_paragraph(const std::vector<DocxInlineItem>& items, const std::string& style,
                       std::optional<int32_t> indent_left, std::optional<int32_t> first_line = {},
                       std::optional<int32_t> line = {}) {
    if (items.empty()) return;
    Paragraph p;
    p.style = style;
    p.ind_left = indent_left;
    p.ind_first_line = first_line;
    p.line = line;
    docx_fill_paragraph(doc_, p, items);
    add(std::move(p));
  }

  void end_carried_range() {
    if (!carried_.comment_id) return;
    std::vector<DocxInlineItem> ends;
    docx_close_comment_range(carried_, ends);
    if (pending_) docx_fill_paragraph(doc_, *pending_, ends);
  }

  void paragraph(const TiptapNode& node, size_t index) {
    const std::string style = first_paragraph_ ? ids_.body_first : ids_.body;
    OpenCommentRange open = carried_;
    std::set<uint32_t> skip(carried_.numbers.begin(), carried_.numbers.end());
    carried_ = {};
    // One paragraph, its hard breaks line breaks in it (empty lines kept); a
    // paragraph of nothing but breaks writes nothing.
    std::vector<DocxInlineItem> items;
    items.reserve(node.content.size() + 1);
    bool words = false;
    for (const TiptapNode& child : node.content) {
      const size_t before = items.size();
      docx_inline_walk(ctx_, child, comments_.by_anchor, items, open, skip);
      if (child.type != "hardBreak" && items.size() > before) words = true;
    }
    if (open.comment_id) {
      // Comments whose anchor reaches a later top-level node stay open.
      OpenCommentRange keep;
      std::vector<uint32_t> ending;
      for (uint32_t n : open.numbers) {
        auto it = last_node_of_comment_.find(n);
        if (it != last_node_of_comment_.end() && it->second > index) {
          keep.numbers.push_back(n);
        } else {
          ending.push_back(n);
        }
      }
      OpenCommentRange ends{open.comment_id, ending};
      docx_close_comment_range(ends, items);
      if (!keep.numbers.empty()) {
        keep.comment_id = open.comment_id;
        carried_ = keep;
      }
    }
    if (!words) {
      // Ranges that end here end in the paragraph before.
      std::erase_if(items, [](const DocxInlineItem& i) { return i.kind != DocxInlineItem::Kind::CommentEnd; });
      if (pending_ && !items.empty()) docx_fill_paragraph(doc_, *pending_, items);
    }
    const std::string align = node.attr_str("textAlign");
    const bool rtl = node.attr_str("dir") == "rtl";
    if (words) {
      Paragraph p;
      p.style = style;
      if (request_.options.manuscript_format && style == ids_.body) p.ind_first_line = 720;
      if (word_) p.line = 480;
      if (align == "right") p.align = "right";
      if (align == "center") p.align = "center";
      p.bidi = rtl;
      const std::vector<DocxComment>* chapter = nullptr;
      if (word_ && !chapter_comments_placed_) {
        auto it = comments_.by_document.find(current_doc_id_);
        if (it != comments_.by_document.end()) chapter = &it->second;
        chapter_comments_placed_ = true;
      }
      if (chapter != nullptr) {
        for (const DocxComment& c : *chapter) {
          p.raw("<w:commentRangeStart w:id=\"" + std::to_string(c.number) + "\" />");
          doc_.add_comment(docx::Comment{c.number, c.author, c.date, c.para_id, c.text});
        }
      }
      docx_fill_paragraph(doc_, p, items);
      if (chapter != nullptr) {
        for (const DocxComment& c : *chapter) {
          p.raw("<w:commentRangeEnd w:id=\"" + std::to_string(c.number) + "\" />");
          p.add(Run().comment_reference(c.number));
        }
      }
      add(std::move(p));
    }
    // A picture inside the paragraph follows it as a figure of its own.
    for (const TiptapNode& child : node.content)
      if (child.type == "image") image(child);
    if (std::any_of(node.content.begin(), node.content.end(),
                    [](const TiptapNode& c) { return c.type != "hardBreak"; }))
      first_paragraph_ = false;
  }

  // Code: one paragraph in the code style, its lines and spaces as typed.
  // Code in a quote takes the quote's style for code (a quote's style based
  // on the code's), so that word processors show it quoted and readers of
  // the file read a quote holding code, in the body and in a list item.
  Paragraph code_paragraph(const TiptapNode& node, bool quoted = false) const {
    Paragraph p;
    p.style = word_ ? std::string(quoted ? kQuotedCodeStyle : kCodeStyle) : std::string("Source Code");
    Run r;
    r.props.font_ascii = std::string(kCodeFont);
    r.props.font_hansi = std::string(kCodeFont);
    r.props.size = 24;
    r.props.no_proof = true;
    r.code_lines(node.code_text());
    p.add(r);
    return p;
  }

  void conversation(const TiptapNode& node) {
    for (const TiptapNode& message : node.content) {
      const bool sent = tiptap::attr_msg_type(message) == "sent";
      const json::Value* name = message.attr("speakerName");
      const std::string* speaker = name == nullptr ? nullptr : name->if_string();
      if (speaker != nullptr && !speaker->empty()) {
        Paragraph p;
        p.style = word_ ? std::string("Message Name") : ids_.conversation;
        Run r;
        r.props.font_ascii = std::string(kTimes);
        r.props.size = 24;
        r.text(*speaker);
        p.add(r);
        add(std::move(p));
      }
      const auto items = docx_inline_items_for_node(ctx_, message, comments_.by_anchor);
      if (word_) {
        items_paragraph(items, sent ? "Message Sent" : "Message Received", 360);
      } else {
        items_paragraph(items, ids_.conversation, std::nullopt);
      }
      for (const TiptapNode* picture : docx_pictures_in(message)) image(*picture);
    }
  }

  void scene_break() {
    if (request_.options.scenes_on_new_page) {
      Paragraph p;
      p.page_break_before = true;
      add(std::move(p));
    } else {
      centred_paragraph(ids_.scene_break, docx_times_run_12pt("* * *"));
    }
    first_paragraph_ = true;
  }

  // The direct path: a document of plain prose written from its JSON as it
  // is read, without the tree, the same as the general path writes it
  // (paragraph and block below). False, with nothing written, when the
  // document holds more than that.
  bool plain_document(const CompileDocument& d) {
    if (word_ && comments_.by_document.find(d.id) != comments_.by_document.end()) return false;
    if (!read_plain_body(d.content, comments_.by_anchor, plain_)) return false;
    first_paragraph_ = true;
    chapter_comments_placed_ = false;
    current_doc_id_ = d.id;
    carried_ = {};
    last_node_of_comment_.clear();
    for (const PlainBlock& b : plain_.blocks) {
      if (b.kind == PlainBlock::Kind::SceneBreak) {
        end_carried_range();
        scene_break();
      } else {
        plain_paragraph(b);
      }
    }
    end_carried_range();
    return true;
  }

  // A footnote whose body is plain prose is written from its JSON too, as
  // the general path writes a note: one paragraph without properties per
  // block, its hard breaks as line breaks. Other notes take that path.
  uint32_t plain_footnote(std::string_view json) {
    const uint32_t id = doc_.new_footnote();
    static const DocxCommentMap none;
    bool plain = read_plain_body(json, none, note_);
    for (size_t i = 0; plain && i < note_.inlines.size(); ++i) plain = note_.inlines[i].kind != PlainInline::Kind::Note;
    if (!plain) {
      docx_fill_footnote(ctx_, id, json);
      return id;
    }
    std::string& out = doc_.footnote(id).xml;
    std::string quoted;
    for (const PlainBlock& b : note_.blocks) {
      out += "<w:p>";
      std::optional<char32_t> prev;
      for (uint32_t i = b.first; i < b.first + b.count; ++i) {
        const PlainInline& n = note_.inlines[i];
        if (n.kind == PlainInline::Kind::Break) {
          out += "<w:r><w:br w:type=\"textWrapping\" /></w:r>";
          continue;
        }
        std::string_view text = quoted_text(n, prev, quoted);
        if (text.empty()) continue;
        out += run_start(n);
        docx::append_text_run_end(out, text);
      }
      out += "</w:p>";
    }
    return id;
  }

  // "<w:r>" and the properties of a text run with the node's marks, made
  // once for each set of marks.
  const std::string& run_start(const PlainInline& n) {
    const size_t key = (n.bold ? 1 : 0) | (n.italic ? 2 : 0) | (n.strike ? 4 : 0) | (n.underline ? 8 : 0);
    std::string& start = run_starts_[key];
    if (start.empty()) {
      docx::RunProps props;
      props.font_ascii = ctx_.font;
      props.size = ctx_.size;
      props.bold = n.bold;
      props.italic = n.italic;
      props.strike = n.strike;
      props.underline = n.underline;
      docx::append_run_start(start, props);
    }
    return start;
  }

  // The text with straight quotes made typographic, as the tree reader
  // converts them in a paragraph; `prev` is the character before it.
  static std::string_view quoted_text(const PlainInline& n, std::optional<char32_t>& prev, std::string& room) {
    const std::string_view text = n.text;
    if (text.find('\'') != std::string_view::npos || (n.escaped && text.find('"') != std::string_view::npos)) {
      auto [converted, last] = tiptap::smart_quote_text(text, prev);
      room = std::move(converted);
      prev = last;
      return room;
    }
    if (!text.empty()) {
      size_t start;
      prev = tiptap::uni::prev_cp(text, text.size(), start);
    }
    return text;
  }

  // Written straight into the body: a plain document leaves no comment
  // range to end in its last paragraph, so nothing is held back.
  void plain_paragraph(const PlainBlock& b) {
    const std::string& style = first_paragraph_ ? ids_.body_first : ids_.body;
    bool open = false;  // the paragraph is started and not ended
    auto begin = [&] {
      if (open) return;
      Paragraph p;
      p.style = style;
      if (request_.options.manuscript_format && style == ids_.body) p.ind_first_line = 720;
      if (word_) p.line = 480;
      if (b.align == "right") p.align = "right";
      if (b.align == "center") p.align = "center";
      p.bidi = b.rtl;
      flush();
      doc_.write_body([&](std::string& out) { p.append_start(out); });
      open = true;
      if (word_) chapter_comments_placed_ = true;  // none for this document
    };
    // Line breaks before the first words are written with them; a paragraph
    // of nothing but breaks writes nothing.
    uint32_t breaks = 0;
    auto line_break = [&] { doc_.add_raw_body("<w:r><w:br w:type=\"textWrapping\" /></w:r>"); };
    auto words = [&] {
      begin();
      for (; breaks > 0; --breaks) line_break();
    };
    bool content = false;
    std::optional<char32_t> prev;  // for the quotes, as the tree reader converts them
    std::string quoted;
    for (uint32_t i = b.first; i < b.first + b.count; ++i) {
      const PlainInline& n = plain_.inlines[i];
      if (n.kind == PlainInline::Kind::Break) {
        if (open) line_break();
        else ++breaks;
        continue;
      }
      content = true;
      if (n.kind == PlainInline::Kind::Note) {
        const uint32_t id = plain_footnote(n.text);
        words();
        Run ref;
        ref.props.style = "FootnoteReference";
        ref.footnote_reference(id);
        doc_.write_body([&](std::string& out) { ref.append_xml(out); });
        continue;
      }
      const std::string_view text = quoted_text(n, prev, quoted);
      if (text.empty()) continue;
      words();
      doc_.write_body([&](std::string& out) {
        out += run_start(n);
        docx::append_text_run_end(out, text);
      });
    }
    if (open) doc_.add_raw_body("</w:p>");
    if (content) first_paragraph_ = false;
  }

  // The list item a block belongs to: its list's numbering and level, the
  // list's paragraph style, the indentation of the quotes around the list,
  // and whether a paragraph carries the item's number yet.
  struct ItemPlace {
    uint32_t num_id = 0;
    uint32_t level = 0;
    const std::string* style = nullptr;
    int32_t outer = 0;
    bool numbered = false;
  };
  // Where a block stands among the blocks that hold it: the paragraph style
  // of the innermost quote (verse, inset, written note) around it, the
  // indentation the quotes add, the item it is in, and whether it is part
  // of a note (whose plain paragraphs take no style, and whose comments get
  // no ranges).
  struct Frame {
    const std::string* style = nullptr;
    int32_t indent = 0;
    ItemPlace* item = nullptr;
    bool note = false;
    bool code_quoted = false;  // a quote holds the block itself, not through an item
  };

  // The paragraph style of a block that holds others as a quote does.
  const std::string* quote_style(std::string_view t) const {
    if (t == "blockquote") return &ids_.block_quote;
    if (t == "verseBlock") return &ids_.verse;
    if (t == "insetBlock") return &ids_.inset;
    if (t == "attributionBlock") return &ids_.attribution;
    if (t == "writtenNote") return &ids_.written_note;
    return nullptr;
  }

  // The style of a paragraph in the frame: the first of an item takes the
  // list's (the quote's around the list in the word variant, as word
  // processors write a quoted list), any other the innermost quote's, else
  // the item's list's; a note's own paragraphs take none.
  std::optional<std::string> frame_style(const Frame& f) const {
    if (f.item && !f.item->numbered) return word_ && f.style ? *f.style : *f.item->style;
    if (f.style) return *f.style;
    if (f.item) return *f.item->style;
    if (f.note) return std::nullopt;
    return ids_.body;
  }

  // Places a paragraph in its frame: the first paragraph of an item carries
  // the item's number and takes its indentation from the numbering level
  // (a paragraph's own indentation there reads to pandoc as a quote; the
  // levels stand beyond one quote's indentation already), unless quotes
  // deeper than one move the whole list in; the item's later
  // paragraphs continue it with the numbering switched off (numId 0) at its
  // text's indentation plus that of the quotes inside it. Outside a list a
  // paragraph stands at the indentation of the quotes around it.
  void place(Paragraph p, const Frame& f, std::vector<Paragraph>& out) const {
    if (f.item) {
      ItemPlace& item = *f.item;
      const int32_t text = 720 * static_cast<int32_t>(item.level + 1);
      if (!item.numbered && word_) {
        p.numbering = std::make_pair(item.num_id, item.level);
        if (item.outer > 360) {
          p.ind_left = text + item.outer - 360;
          p.ind_hanging = 360;
        }
      } else if (word_) {
        p.numbering = std::make_pair(0u, item.level);
        p.ind_left = text + f.indent;
        p.ind_hanging = 0;
      }
      item.numbered = true;
    } else if (word_ && f.indent > 0) {
      p.ind_left = f.indent;
    }
    out.push_back(std::move(p));
  }

  // An item whose first block holds paragraphs of its own (a list, a quote)
  // gets an empty paragraph carrying its number first, as Word writes such
  // an item, so that the block stands inside the item. Code and a picture
  // carry the number themselves, as Word and pandoc write them.
  void carrier(const Frame& f, std::vector<Paragraph>& out) const {
    if (!f.item || f.item->numbered || !word_) return;
    Paragraph p;
    p.style = frame_style(f);
    place(std::move(p), f, out);
  }

  // The pictures of a node, each a paragraph of the frame: the first block
  // of an item carries its number, a quote's its indentation.
  void figures(const TiptapNode& node, const Frame& f, std::vector<Paragraph>& out) {
    std::vector<Paragraph> pictures;
    docx_append_figures(ctx_, node, pictures);
    for (Paragraph& p : pictures) place(std::move(p), f, out);
  }

  // Between two quotes side by side: an empty paragraph of the frame holding
  // a bookmark, which word processors show as the gap it is and pandoc reads
  // as a block of its own (an empty paragraph alone it drops, and joins the
  // quotes around it), so that each reads the two quotes as two.
  void quote_gap(const Frame& f, std::vector<Paragraph>& out) {
    Paragraph p;
    p.style = frame_style(f);
    const uint32_t id = ++quote_gaps_;
    p.raw("<w:bookmarkStart w:id=\"" + std::to_string(kQuoteGapBookmarks + id) + "\" w:name=\"_Gap" +
          std::to_string(id) + "\"/><w:bookmarkEnd w:id=\"" + std::to_string(kQuoteGapBookmarks + id) + "\"/>");
    place(std::move(p), f, out);
  }

  // The blocks in their frame, each written as what it is wherever it
  // stands: a list keeps its items, a quote its paragraphs, code its style
  // and lines, inside a quote, an item or a note at any depth.
  void nested(const std::vector<TiptapNode>& nodes, const Frame& f, std::vector<Paragraph>& out) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0 && is_quote(nodes[i - 1]) && is_quote(nodes[i])) quote_gap(f, out);
      nested_block(nodes[i], f, out);
    }
  }

  // A block written as a quote of paragraphs (a block quote, an inset or a
  // written note holding blocks).
  static bool is_quote(const TiptapNode& node) {
    return tiptap::is_block_quote_type(node.type) &&
           std::any_of(node.content.begin(), node.content.end(),
                       [](const TiptapNode& c) { return tiptap::is_plain_block_type(c.type); });
  }

  void nested_block(const TiptapNode& node, const Frame& f, std::vector<Paragraph>& out) {
    const std::string& t = node.type;
    const bool holds_blocks = std::any_of(node.content.begin(), node.content.end(),
                                          [](const TiptapNode& c) { return tiptap::is_plain_block_type(c.type); });
    if (node.is_code()) {
      if (node.code_text().empty()) return;
      place(code_paragraph(node, f.code_quoted), f, out);
    } else if (t == "bulletList" || t == "orderedList") {
      carrier(f, out);
      nested_list(node, f, out);
    } else if (const std::string* style = quote_style(t); style != nullptr && holds_blocks) {
      carrier(f, out);
      Frame inner = f;
      inner.style = style;
      inner.indent += word_ ? 360 : 0;
      inner.code_quoted = style == &ids_.block_quote;
      nested(node.content, inner, out);
    } else if (t == "image") {
      figures(node, f, out);
    } else if (holds_blocks) {
      nested(node.content, f, out);
    } else {
      // Words: a paragraph, a heading (a heading inside a quote, an item or
      // a note is a paragraph of its container: a word processor's heading
      // is a level of the document's outline) or a line of a quote.
      static const DocxCommentMap none;
      const auto items = docx_inline_items_for_node(ctx_, node, f.note ? none : comments_.by_anchor);
      Frame own = f;
      if (const std::string* style = quote_style(t)) {
        own.style = style;
        own.indent += word_ ? 360 : 0;
      }
      if (!items.empty() || (f.note && !f.item && !f.style)) {
        Paragraph p;
        p.style = frame_style(own);
        docx_fill_paragraph(doc_, p, items);
        place(std::move(p), own, out);
      }
      figures(node, own, out);
    }
  }

  // A list with its nesting: a numbering instance of its own, its level one
  // below the item that holds it.
  void nested_list(const TiptapNode& list, const Frame& f, std::vector<Paragraph>& out) {
    const bool ordered = list.type == "orderedList";
    const uint32_t num_id = static_cast<uint32_t>(instances_.size()) + 2;
    if (word_) instances_.emplace_back(num_id, ordered ? 3u : 2u);
    const uint32_t level = f.item ? std::min<uint32_t>(f.item->level + 1, 8) : 0;
    for (const TiptapNode& item : list.content) {
      if (item.type != "listItem") continue;
      ItemPlace place{num_id, level, ordered ? &ids_.list_number : &ids_.list_bullet, f.indent, false};
      Frame inner = f;
      inner.item = &place;
      inner.code_quoted = false;
      nested(item.content, inner, out);
    }
  }

  // A block that holds others, written through the walk into the body.
  void contained(const TiptapNode& node) {
    std::vector<Paragraph> out;
    nested_block(node, Frame{}, out);
    for (Paragraph& p : out) add(std::move(p));
  }

  // A note's blocks as the note's paragraphs.
  std::vector<Paragraph> note_paragraphs(const std::vector<TiptapNode>& nodes) {
    std::vector<Paragraph> out;
    Frame f;
    f.note = true;
    nested(nodes, f, out);
    return out;
  }

  void block(const TiptapNode& node, size_t index) {
    const std::string& t = node.type;
    if (t != "paragraph" || node.is_code()) end_carried_range();
    if (node.is_code()) {
      if (!node.code_text().empty()) add(code_paragraph(node));
      first_paragraph_ = false;
    } else if (t == "paragraph") {
      paragraph(node, index);
    } else if (t == "heading" || t == "subheading") {
      auto items = docx_inline_items_for_node(ctx_, node, comments_.by_anchor);
      // The word variant's heading styles are bold; the other names styles
      // only, so its runs are bold themselves.
      for (DocxInlineItem& item : items) {
        if (!word_ && (item.kind == DocxInlineItem::Kind::Run || item.kind == DocxInlineItem::Kind::Hyperlink) &&
            item.run.props.font_ascii)
          item.run.props.bold = true;
      }
      const uint8_t level = node.heading_level().value_or(2);
      // Inside a nested document the subheadings stand one level below its
      // title, as they do below a chapter of its own.
      const std::string& style = !nested_ ? (level > 2 ? ids_.heading3 : ids_.subheading)
                                          : (level > 2 ? kHeading4 : ids_.heading3);
      items_paragraph(items, style, std::nullopt);
      first_paragraph_ = false;
    } else if (t == "image") {
      image(node);
      first_paragraph_ = false;
    } else if (t == "sceneBreak" || t == "horizontalRule") {
      scene_break();
    } else if (tiptap::is_block_quote_type(t) || t == "verseBlock" || t == "attributionBlock" || t == "bulletList" ||
               t == "orderedList") {
      contained(node);
      first_paragraph_ = false;
    } else if (t == "conversation") {
      conversation(node);
      first_paragraph_ = false;
    } else {
      for (const TiptapNode& child : node.content) {
        items_paragraph(docx_inline_items_for_node(ctx_, child, comments_.by_anchor), ids_.body, std::nullopt, 720,
                        word_ ? std::optional<int32_t>(480) : std::nullopt);
        for (const TiptapNode* picture : docx_pictures_in(child)) image(*picture);
      }
    }
  }

  void document(const CompileDocument& d, size_t position) {
    typst_markup::docx_tls_start_document_citations(position);
    typst_markup::typst_tls_set_doc_title(d.title);
    typst_markup::typst_tls_set_doc_id(d.id);
    if (!writes_own_content(request_, d)) {
      if (is_left_out(request_, d)) return;
      if (d.doc_type == "index") return index_page(d);
      if (d.doc_type == "references") return bibliography();
      if (d.doc_type == "title_page") return title_page(d);
      if (d.doc_type == "full_page_image") return full_page_image(d);
      return;
    }
    nested_ = word_ && nested(d);
    if (d.starts_chapter || (d.show_heading && !d.title.empty())) heading(d, word_);
    if (d.doc_type == "copyright") copyright_notice();
    // Content parsed already (it may read right to left) and a copyright
    // page (its placeholders are filled in the tree) take the general path.
    if (direct_ && !parsed_[position] && d.doc_type != "copyright" && plain_document(d)) return;
    if (!parsed_[position]) parsed_[position] = parse_compiled_content(d, style_);
    const tiptap::TiptapDoc& content = *parsed_[position];
    first_paragraph_ = true;
    chapter_comments_placed_ = false;
    current_doc_id_ = d.id;
    carried_ = {};
    last_node_of_comment_.clear();
    for (size_t i = 0; !comments_.by_anchor.empty() && i < content.content.size(); ++i) {
      std::unordered_set<std::string> anchors;
      collect_comment_ids(content.content[i], anchors);
      for (const std::string& a : anchors) {
        auto it = comments_.by_anchor.find(a);
        if (it == comments_.by_anchor.end()) continue;
        for (const DocxComment& c : it->second) last_node_of_comment_[c.number] = i;
      }
    }
    for (size_t i = 0; i < content.content.size(); ++i) {
      if (i > 0 && is_quote(content.content[i - 1]) && is_quote(content.content[i])) {
        end_carried_range();
        std::vector<Paragraph> gap;
        quote_gap(Frame{}, gap);
        for (Paragraph& p : gap) add(std::move(p));
      }
      block(content.content[i], i);
    }
    end_carried_range();
    // The tree is not read again: its memory serves the documents that follow.
    parsed_[position].reset();
  }

  void running_header() {
    const std::string author = trimmed(request_.metadata.author);
    std::string surname = author;
    const size_t cut = author.find_last_of(" \t\n");
    if (cut != std::string::npos) surname = trimmed(author.substr(cut + 1));
    const std::string upper = tiptap::uni::to_upper(request_.metadata.title);
    Paragraph p;
    p.align = "right";
    Run r;
    r.props.font_ascii = std::string(kTimes);
    r.props.size = 24;
    r.text(surname + " / " + upper + " / ");
    r.field(" PAGE ");
    p.add(r);
    doc_.set_header(std::move(p));
  }

  std::vector<std::optional<tiptap::TiptapDoc>>& parsed_;
  const CompileRequest& request_;
  const std::vector<CompileDocument>& docs_;
  const theme_config::ProjectStyleConfig& style_;
  const DocxStyleIds& ids_;
  const DocxCommentTables& comments_;
  const std::optional<typst_markup::RenderedCitations>& citations_;
  docx::Document& doc_;
  DocxInlineContext ctx_;
  bool word_;
  bool manuscript_;
  bool direct_;
  PlainBody plain_;
  PlainBody note_;
  std::array<std::string, 16> run_starts_;
  std::optional<Paragraph> pending_;
  std::vector<std::pair<uint32_t, uint32_t>> instances_;
  bool first_paragraph_ = true;
  bool nested_ = false;  // the current document's title is the second heading level
  bool chapter_comments_placed_ = false;
  std::string current_doc_id_;
  OpenCommentRange carried_;
  std::map<uint32_t, size_t> last_node_of_comment_;
  uint32_t quote_gaps_ = 0;
};

}  // namespace

DocxStyleIds docx_style_ids(const CompileRequest& request) {
  if (request.docx_variant == shared::DocxVariant::Word) {
    return {"BodyText",    "FirstParagraph", "Heading1",     "Heading2",    "Heading3",
            "SceneBreak",  "BlockQuote",     "Verse",        "Attribution", "InsetText",
            "WrittenNote", "Conversation",   "LetterText",   "ListBullet",  "ListNumber"};
  }
  if (request.indesign_style_map) {
    const InDesignStyleMap& m = *request.indesign_style_map;
    return {m.body,        m.body_first,  m.chapter_title, m.subheading,   m.heading3,
            m.scene_break, m.block_quote, m.verse,         m.attribution,  m.inset,
            m.written_note, m.conversation, m.letter_text, m.list_bullet, m.list_number};
  }
  return {"Body Text",    "Body Text First", "Chapter Title", "Subheading",  "Subheading 3",
          "Scene Break",  "Block Quote",     "Verse",         "Attribution", "Inset Text",
          "Written Note", "Conversation",    "Letter Text",   "List Bullet", "List Number"};
}

std::vector<docx::Style> docx_word_styles() {
  struct Row {
    const char* id;
    const char* name;
    uint32_t size;
    int kind;  // 0 none, 1 body, 2 first, 3 centred, 4 indented
  };
  static constexpr Row rows[] = {
      {"BodyText", "Body Text", 24, 1},       {"FirstParagraph", "First Paragraph", 24, 2},
      {"SceneBreak", "Scene Break", 24, 3},   {"Heading1", "Heading 1", 32, 3},
      {"Heading2", "Heading 2", 28, 0},       {"Heading3", "Heading 3", 24, 0},
      {"Heading4", "Heading 4", 24, 0},       {"BlockQuote", "Block Quote", 24, 4},
      {"Verse", "Verse", 24, 4},              {"Attribution", "Attribution", 24, 4},
      {"InsetText", "Inset Text", 24, 4},     {"WrittenNote", "Written Note", 24, 4},
      {"Conversation", "Conversation", 24, 4}, {"LetterText", "Letter Text", 24, 4},
      {"ListBullet", "List Bullet", 24, 0},   {"ListNumber", "List Number", 24, 0},
      {kCodeStyle, "Source Code", 24, 0},     {kQuotedCodeStyle, "Block Quotation", 24, 4},
  };
  std::vector<docx::Style> out;
  for (const Row& r : rows) {
    docx::Style s;
    s.id = r.id;
    s.name = r.name;
    const bool code = s.id == kCodeStyle || s.id == kQuotedCodeStyle;
    s.run.font_ascii = std::string(code ? kCodeFont : kTimes);
    // Code in a quote is code by its style's base and a quote by its name.
    if (s.id == kQuotedCodeStyle) s.based_on = kCodeStyle;
    s.run.size = r.size;
    if (r.kind == 1 || r.kind == 2) s.props.line = 480;
    if (r.kind == 1) s.props.ind_first_line = 720;
    if (r.kind == 3) s.props.align = "center";
    if (r.kind == 4) s.props.ind_left = 360;
    // The headings carry their outline levels, so that word processors list
    // the chapters and their subheadings as the book's outline. Subheadings
    // are bold by their style, so that their text reads back unmarked.
    if (s.id == "Heading1") s.props.outline_level = 0;
    if (s.id == "Heading2") s.props.outline_level = 1;
    if (s.id == "Heading3") s.props.outline_level = 2;
    if (s.id == "Heading4") s.props.outline_level = 3;
    if (s.id != "Heading1" && s.id.starts_with("Heading")) s.run.bold = true;
    out.push_back(std::move(s));
  }
  return out;
}

docx::AbstractNumbering docx_list_numbering(uint32_t id, bool ordered) {
  static constexpr const char* bullets[] = {"\u2022", "\u25e6", "\u25aa"};
  static constexpr const char* formats[] = {"decimal", "lowerLetter", "lowerRoman"};
  docx::AbstractNumbering a;
  a.id = id;
  for (int n = 0; n < 9; ++n) {
    docx::AbstractNumbering::Level l;
    l.format = ordered ? formats[n % 3] : "bullet";
    l.text = ordered ? "%" + std::to_string(n + 1) + "." : bullets[n % 3];
    l.left = 720 * (n + 1);
    l.hanging = 360;
    a.levels.push_back(std::move(l));
  }
  return a;
}

std::string docx_comment_para_id(uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", 0x10001u + (number - 1));
  return buf;
}

DocxCommentTables docx_comment_tables(const std::vector<db::DocumentComment>& comments, std::string_view book_author) {
  DocxCommentTables t;
  uint32_t number = 0;
  for (const db::DocumentComment& c : comments) {
    DocxComment d;
    d.number = ++number;
    d.para_id = docx_comment_para_id(d.number);
    const bool global = c.anchor_id == "global";
    d.text = c.content;
    if (global) d.text = "[Chapter level comment] " + d.text;
    if (c.is_resolved) d.text = "[Resolved] " + d.text;
    std::string author = trimmed(c.author);
    if (author.empty()) author = trimmed(book_author);
    if (author.empty()) author = "Author";
    d.author = author;
    d.date = c.created_at;
    if (global) {
      t.by_document[c.document_id].push_back(std::move(d));
    } else {
      t.by_anchor[c.anchor_id].push_back(std::move(d));
    }
  }
  return t;
}

docx::Run docx_times_run(std::string_view text) { return times_run(text, std::nullopt, false); }
docx::Run docx_times_run_12pt(std::string_view text) { return times_run(text, 24, false); }
docx::Run timeline_docx_paragraph(std::string_view text) {
  Run r;
  r.props.font_ascii = "Calibri";
  r.props.size = 22;
  r.text(text);
  return r;
}

std::string manuscript_word_count_text(uint64_t words) {
  const uint64_t rounded = (words + 250) / 500 * 500;
  return "About " + std::to_string(rounded) + " words";
}

docx::Document build_manuscript_docx(const CompileRequest& request, const std::vector<CompileDocument>& docs,
                                     const theme_config::ProjectStyleConfig& style, db::Connection& conn,
                                     bool direct_body) {
  // 1. Citations.
  const std::optional<typst_markup::RenderedCitations> citations =
      render_book_citations(docs, style, request.citation_sources);
  typst_markup::docx_tls_set_citations(citations);
  // 2. Index.
  if (request.options.manuscript_format && !request.include_ids) {
    book_index::reset_index_collector();
  } else {
    book_index::build_book_index(docs);
  }
  // 3. Text direction.
  // Each document's content is parsed once and kept for the body.
  std::vector<std::optional<tiptap::TiptapDoc>> parsed(docs.size());
  PlainBody plain;
  bool forced = rtl::has_rtl_letters(request.metadata.title);
  for (size_t i = 0; !forced && i < docs.size(); ++i) {
    if (rtl::has_rtl_letters(docs[i].title)) {
      forced = true;
      break;
    }
    // Content the body parses anyway is parsed there, once it is needed,
    // unless it may hold right-to-left text; plain prose is read without
    // the tree, which the body then does not need either.
    if (docs[i].doc_type != "copyright" && writes_own_content(request, docs[i])) {
      if (!may_hold_rtl(docs[i].content)) continue;
      if (direct_body && read_plain_body(docs[i].content, {}, plain)) {
        forced = plain_body_contains_rtl(plain);
        continue;
      }
    }
    parsed[i] = parse_compiled_content(docs[i], style);
    const tiptap::TiptapDoc& content = *parsed[i];
    forced = std::any_of(content.content.begin(), content.content.end(),
                         [](const TiptapNode& n) { return rtl::contains_rtl(n); });
  }
  rtl::set_rtl_for_language(request.metadata.language, forced);
  rtl::set_digit_style_for_language(style.number_digits, request.metadata.language);
  // 4. Style ids.
  const DocxStyleIds ids = docx_style_ids(request);
  const bool word = request.docx_variant == shared::DocxVariant::Word;
  // 5. Comments.
  DocxCommentTables comments;
  if (word) {
    auto rows = db::load_comments_outside_trash(conn);
    if (rows.ok()) comments = docx_comment_tables(rows.value(), request.metadata.author);
  }
  // 6. Document.
  docx::Document doc;
  if (request.options.paper_size == paper::PaperSize::Letter) {
    doc.page_width = 12240;
    doc.page_height = 15840;
  }
  if (const std::string t = trimmed(request.metadata.title); !t.empty()) doc.title = t;
  if (const std::string a = trimmed(request.metadata.author); !a.empty()) doc.creator = a;
  if (word) doc.application = shared::kDocxApplication;
  // 7. Styles and numbering.
  if (word) {
    doc.styles = docx_word_styles();
    doc.abstract_numberings = {docx_list_numbering(2, false), docx_list_numbering(3, true)};
  }
  // 8. Body.
  BodyWriter(request, docs, style, ids, comments, citations, doc, parsed, direct_body).write();
  // 9. Tear-down.
  typst_markup::docx_tls_set_citations(std::nullopt);
  book_index::reset_index_collector();
  return doc;
}

Status write_manuscript_docx(const CompileRequest& request, const std::vector<CompileDocument>& docs,
                             const theme_config::ProjectStyleConfig& style, db::Connection& conn) {
  const docx::Document doc = build_manuscript_docx(request, docs, style, conn);
  const std::filesystem::path out(request.output_path);
  if (rtl::rtl_layout_cell() || rtl::digit_style_cell() > 1) {
    auto bytes = doc.to_bytes();
    if (!bytes.ok()) return Err("Failed to write DOCX: " + bytes.error());
    auto fixed = rtl::rtl_fix_docx(bytes.value());
    if (!fixed.ok()) return Err(fixed.error());
    auto st = platform::replace_file(out, fixed.value());
    if (!st.ok()) return Err("Failed to create DOCX: " + st.error());
    return {};
  }
  // Written beside the earlier manuscript, which it replaces only when whole.
  Status written = platform::replace_file_with(out, [&](const std::filesystem::path& tmp) -> Status {
    auto writer = zip::Writer::create(tmp);
    if (!writer.ok()) return Err("Failed to create DOCX: " + writer.error());
    auto st = doc.write_into(writer.value());
    if (!st.ok()) return Err("Failed to write DOCX: " + st.error());
    return {};
  });
  if (!written.ok() && !written.error().starts_with("Failed to "))
    return Err("Failed to create DOCX: " + written.error());
  return written;
}

}  // namespace parvel::compile
