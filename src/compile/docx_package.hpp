// A small WordprocessingML document model and its package writer.
//
// The manuscript writer builds paragraphs of runs, styles, numbering,
// comments, footnotes, bookmarks, hyperlinks and headers here and asks the
// package for its bytes. The XML keeps to the forms the right-to-left rewrite
// searches for: "<w:p>", "<w:r>", "<w:pPr>" and "<w:rPr>" without
// attributes, empty elements with a space before the slash ("<w:b />"), text
// in "<w:t>" (or "<w:t xml:space=\"preserve\">" when it has outer spaces),
// fonts as "<w:rFonts w:ascii=\"...\" />", numbering formats as
// "<w:numFmt w:val=\"decimal\" />", and section properties ending in
// "<w:cols .../>" and "<w:docGrid .../>".
//
// Every text and attribute value passes through `docx_xml_text`: invalid
// UTF-8 becomes U+FFFD and characters XML cannot hold are left out, so user
// text never makes a file that word processors refuse. Field instructions are
// escaped once, the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

#include "backup/zip.hpp"

namespace parvel::compile::docx {

// The text made safe for XML character data and attribute values: ill-formed
// UTF-8 replaced by U+FFFD, C0 controls other than tab (and line feeds and
// carriage returns, which the caller handles), U+FFFE and U+FFFF removed,
// then "&", "<", ">" and the double quote escaped.
std::string docx_xml_text(std::string_view text);
// The same without line feeds and carriage returns.
std::string docx_xml_line(std::string_view text);
// Only the repair and removals of docx_xml_text, no escaping: for field
// instructions, which their builders escape themselves.
std::string docx_xml_clean(std::string_view text);

struct RunProps {
  std::optional<std::string> style;      // run style id
  std::optional<std::string> font_ascii;
  std::optional<std::string> font_hansi;
  std::optional<std::string> font_cs;    // complex-script slot
  std::optional<uint32_t> size;          // half-points; written as w:sz and w:szCs
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool underline = false;
  std::optional<std::string> color;
  std::optional<std::string> lang;
  bool no_proof = false;
  bool empty() const;
};

struct Run {
  RunProps props;
  std::string content;  // inner XML after the properties

  // Text with line feeds removed.
  Run& text(std::string_view t);
  // Text whose line breaks are line breaks of the run (the lines of code or
  // verse held in one text).
  Run& lines(std::string_view t);
  // Code: its lines parted by <w:br />, each tab a <w:tab />, every text
  // element keeping its spaces (xml:space="preserve").
  Run& code_lines(std::string_view code);
  Run& line_break();  // <w:br w:type="textWrapping" />
  Run& page_break();
  Run& tab();
  // Field start (optionally marked dirty), instruction (already escaped;
  // written verbatim apart from docx_xml_clean), and end; with a
  // result text, a separator and the result stand before the end.
  Run& field(std::string_view instruction, bool dirty = false, std::optional<std::string_view> result = {});
  Run& footnote_reference(uint32_t id);
  Run& comment_reference(uint32_t id);
  Run& raw(std::string_view xml);
  std::string xml() const;
  void append_xml(std::string& out) const;
};

// Appends what a Run with these properties and this one text writes
// ("<w:r>", the properties, the text element, "</w:r>"), without the Run.
void append_text_run(std::string& out, const RunProps& props, std::string_view text);
// Its two halves: "<w:r>" and the properties; the text elements (a line
// break of the text a <w:br /> between them) and "</w:r>".
void append_run_start(std::string& out, const RunProps& props);
void append_text_run_end(std::string& out, std::string_view text);

struct TabStop {
  std::string kind;  // "right", "left", "center"
  int32_t position = 0;
};

struct Paragraph {
  std::optional<std::string> style;
  std::optional<std::string> align;  // "right", "center"
  bool bidi = false;
  bool page_break_before = false;
  std::optional<int32_t> ind_left;
  std::optional<int32_t> ind_hanging;
  std::optional<int32_t> ind_first_line;
  std::optional<int32_t> line;  // auto line rule
  std::optional<uint8_t> outline_level;  // 0 for a top-level heading
  std::vector<TabStop> tabs;
  std::optional<std::pair<uint32_t, uint32_t>> numbering;  // numId, ilvl
  std::string content;  // inner XML after the properties

  Paragraph& add(const Run& run) {
    run.append_xml(content);
    return *this;
  }
  Paragraph& raw(std::string_view xml) {
    content += xml;
    return *this;
  }
  bool has_content() const { return !content.empty(); }
  std::string xml() const;
  void append_xml(std::string& out) const;
  // "<w:p>" and the properties: what append_xml writes before the content.
  void append_start(std::string& out) const;
};

struct Style {
  std::string id;
  std::string name;
  std::string based_on = "Normal";
  Paragraph props;  // paragraph properties only
  RunProps run;
};

struct AbstractNumbering {
  uint32_t id = 0;
  struct Level {
    std::string format;
    std::string text;
    int32_t left = 0;
    int32_t hanging = 0;
  };
  std::vector<Level> levels;
};

struct Comment {
  uint32_t id = 0;
  std::string author;
  std::string date;
  std::string para_id;  // w14:paraId of its paragraph
  std::string text;
};

struct Footnote {
  uint32_t id = 0;
  std::vector<Paragraph> paragraphs;
  std::string xml;  // paragraphs written as XML already, after those above
};

struct Picture {
  std::string rel_id;
  uint32_t number = 0;
  int64_t cx = 0;  // EMU
  int64_t cy = 0;
};

// The copy of an SVG drawing that goes beside it in a package, drawn 1,600
// pixels on its long side for word processors that cannot draw it, with the
// drawing's own size in pixels and the drawing as the rewrite writes it (what
// the package carries: nothing outside it to read); none when the bytes
// cannot be drawn.
struct DrawnCopy {
  std::string png;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string svg;
};
std::optional<DrawnCopy> drawn_copy(std::string_view svg);

class Document {
 public:
  // Page size and margins in twips.
  int32_t page_width = 11906;
  int32_t page_height = 16838;
  int32_t margin = 1440;
  int32_t header_distance = 851;
  int32_t footer_distance = 992;

  std::optional<std::string> title;
  std::optional<std::string> creator;
  // A note holds a picture: the notes part gets the pictures' relationships
  // of its own (a part refers only through its own relationships).
  bool notes_hold_pictures = false;
  // The program that wrote the file, in the extended properties
  // (docProps/app.xml); without it the package has no such part.
  std::optional<std::string> application;

  std::vector<Style> styles;
  std::vector<AbstractNumbering> abstract_numberings;
  std::vector<std::pair<uint32_t, uint32_t>> numbering_instances;  // numId, abstractNumId

  // The body grows paragraph by paragraph. A long one is deflated for the
  // package as it grows (see body_grew); the first call of a method below
  // that reads the document part ends it, and nothing is added after that.
  void add_paragraph(const Paragraph& p) {
    p.append_xml(body_);
    if (body_.size() >= kBodyPiece) body_grew();
  }
  void add_raw_body(std::string_view xml) {
    body_ += xml;
    if (body_.size() >= kBodyPiece) body_grew();
  }
  // Appends to the body text in place: `write` is given the text to append to.
  template <class Write>
  void write_body(Write&& write) {
    write(body_);
    if (body_.size() >= kBodyPiece) body_grew();
  }

  // A new footnote with the next id (ids start at 1; 0 and -1 are the separators).
  uint32_t new_footnote();
  Footnote& footnote(uint32_t id);
  void add_comment(Comment c);
  const std::vector<Comment>& comments() const { return comments_; }
  // Relationship id of an external hyperlink target.
  std::string add_hyperlink(std::string_view target);
  // Stores the picture bytes and gives the run content of an inline picture;
  // a description (the picture's alternative text) is what screen readers say.
  // An SVG drawing, when given, is stored beside the picture, which is then
  // its drawn copy for readers that cannot draw it.
  std::string add_picture(std::string bytes, std::string_view extension, int64_t cx, int64_t cy,
                          std::string_view description = {}, std::string svg = {});

  // Headers: the default one holds this paragraph; the first page gets an empty one.
  void set_header(Paragraph default_header) { header_ = std::move(default_header); }

  // The document part alone (for tests and the speed benchmark).
  std::string document_xml() const;
  std::string styles_xml() const;
  std::string numbering_xml() const;
  std::string comments_xml() const;
  std::string footnotes_xml() const;

  // The whole package.
  Result<std::string> to_bytes() const;
  // Adds every part to an open archive and finishes it.
  Status write_into(zip::Writer& writer) const;

  struct Part {
    std::string name;
    std::string xml;
  };
  std::vector<Part> parts() const;

 private:
  // The body text held before it is handed over for deflating.
  static constexpr size_t kBodyPiece = size_t{1} << 16;
  void body_grew();
  std::string document_head() const;
  std::string document_tail() const;
  // The document part deflated, ending the body first.
  Result<const zip::DeflatedData*> packed_document() const;
  std::vector<Part> collect_parts(bool document_text) const;
  Status add_parts(zip::Writer& w) const;

  std::string body_;
  std::unique_ptr<zip::StreamDeflater> packer_;  // once the body is long
  mutable std::optional<Result<zip::DeflatedData>> packed_;
  std::vector<Comment> comments_;
  std::vector<Footnote> footnotes_;
  std::vector<std::string> hyperlinks_;
  struct Media {
    std::string name;
    std::string bytes;
  };
  std::vector<Media> media_;
  std::optional<Paragraph> header_;
  uint32_t next_doc_pr_ = 1;
};

}  // namespace parvel::compile::docx
