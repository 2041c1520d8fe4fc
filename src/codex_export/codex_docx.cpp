#include "codex_export/codex_docx.hpp"

#include <utility>

#include "db/collections_compile.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "tiptap/unicode.hpp"
#include "tiptap/unicode_case.hpp"

namespace parvel::codex_export {

namespace docx = compile::docx;
namespace uni = tiptap::uni;
using platform::PictureFormat;

namespace {

constexpr int64_t kPortraitBoxEmu = 1280160;  // 1.4 in
constexpr int64_t kGalleryWidthEmu = 2743200;  // 3 in
constexpr int32_t kTableWidth = 9000;
constexpr int32_t kLabelCellWidth = 2600;
constexpr int32_t kValueCellWidth = 6400;
// Pictures read for the document: larger files are left out like unreadable ones.
constexpr size_t kMaxPictureFileBytes = size_t{256} << 20;

void calibri(docx::RunProps& p) { p.font_ascii = p.font_hansi = p.font_cs = std::string("Calibri"); }
void georgia(docx::RunProps& p) { p.font_ascii = p.font_hansi = p.font_cs = std::string("Georgia"); }

docx::Run georgia_run(std::string_view text, uint32_t size) {
  docx::Run r;
  georgia(r.props);
  r.props.size = size;
  r.text(text);
  return r;
}

docx::Paragraph paragraph_of(docx::Run run) {
  docx::Paragraph p;
  p.add(run);
  return p;
}

docx::Paragraph centred(docx::Run run) {
  docx::Paragraph p = paragraph_of(std::move(run));
  p.align = "center";
  return p;
}

docx::Paragraph group_heading(std::string_view text) {
  docx::Paragraph p = paragraph_of(georgia_run(text, 24));
  p.style = "CodexGroup";
  return p;
}

docx::Paragraph picture_paragraph(docx::Document& doc, DocxImage image, int64_t cx, int64_t cy) {
  docx::Run r;
  r.raw(doc.add_picture(std::move(image.bytes), image.extension, cx, cy, {}, std::move(image.svg)));
  return paragraph_of(std::move(r));
}

std::optional<DocxImage> project_picture(const CodexBook& book, std::string_view name) {
  auto path = resolve_project_image(book.project_root, name);
  if (!path) return std::nullopt;
  auto bytes = platform::read_file(*path, kMaxPictureFileBytes);
  if (!bytes.ok()) return std::nullopt;
  return docx_image_with_size(std::move(*bytes));
}

void add_field_table(docx::Document& doc, const std::vector<SheetField>& fields, std::string_view colour) {
  docx::Table table;
  table.width = kTableWidth;
  table.borderless = true;
  table.rows = sheet_field_rows_docx(fields, colour);
  doc.add_raw_body(table.xml());
}

std::vector<SheetField> filled(const std::vector<SheetField>& fields) {
  std::vector<SheetField> out;
  for (const SheetField& f : fields)
    if (!is_blank(f.value)) out.push_back(f);
  return out;
}

void write_entry(docx::Document& doc, const CodexBook& book, const SheetEntry& e, bool page_break) {
  if (page_break) {
    docx::Paragraph p;
    p.page_break_before = true;
    doc.add_paragraph(p);
  }
  const std::string colour = normalize_role_color(e.role_color).substr(1);

  if (e.portrait) {
    if (auto img = project_picture(book, *e.portrait)) {
      int64_t cx, cy;
      if (img->width >= img->height) {
        cx = kPortraitBoxEmu;
        cy = int64_t{img->height} * kPortraitBoxEmu / img->width;
      } else {
        cy = kPortraitBoxEmu;
        cx = int64_t{img->width} * kPortraitBoxEmu / img->height;
      }
      doc.add_paragraph(picture_paragraph(doc, std::move(*img), cx, cy));
    }
  }
  if (!is_blank(e.section)) doc.add_paragraph(paragraph_of(docx_label_run(e.section, colour)));

  docx::Paragraph name = paragraph_of(georgia_run(e.name, 40));
  name.style = "CodexName";
  doc.add_paragraph(name);

  if (!is_blank(e.role)) {
    docx::Run r;
    calibri(r.props);
    r.props.size = 16;
    r.props.bold = true;
    r.props.color = colour;
    r.text(uni::to_upper(e.role));
    doc.add_paragraph(paragraph_of(std::move(r)));
  }
  if (!e.aliases.empty()) {
    std::string line = "also known as ";
    for (size_t i = 0; i < e.aliases.size(); ++i) {
      if (i > 0) line += " \u00B7 ";
      line += e.aliases[i];
    }
    docx::Run r = docx_body_run(line);
    r.props.italic = true;
    doc.add_paragraph(paragraph_of(std::move(r)));
  }
  if (!is_blank(e.summary)) {
    docx::Run r = docx_body_run(trimmed(e.summary));
    r.props.size = 24;
    doc.add_paragraph(paragraph_of(std::move(r)));
  }
  doc.add_paragraph(docx::Paragraph{});

  if (auto identity = filled(e.identity); !identity.empty()) {
    add_field_table(doc, identity, colour);
    doc.add_paragraph(docx::Paragraph{});
  }
  for (const std::string& piece : text_paragraphs(e.description)) doc.add_paragraph(paragraph_of(docx_body_run(piece)));

  for (const SheetGroup& g : e.groups) {
    auto fields = filled(g.fields);
    if (fields.empty()) continue;
    if (!is_blank(g.title)) doc.add_paragraph(group_heading(trimmed(g.title)));
    add_field_table(doc, fields, colour);
    doc.add_paragraph(docx::Paragraph{});
  }

  std::vector<DocxImage> gallery =
      db::collect_codex_docx_images(e.gallery, [&](const std::string& name) { return project_picture(book, name); });
  if (!gallery.empty()) {
    doc.add_paragraph(group_heading("Gallery"));
    for (DocxImage& img : gallery) {
      const int64_t cy = int64_t{img.height} * kGalleryWidthEmu / img.width;
      doc.add_paragraph(picture_paragraph(doc, std::move(img), kGalleryWidthEmu, cy));
    }
    doc.add_paragraph(docx::Paragraph{});
  }

  bool heading = false;
  for (const SheetAppearance& a : e.appears_in) {
    if (a.count == 0) continue;
    if (!heading) doc.add_paragraph(group_heading("Mentions"));
    heading = true;
    doc.add_paragraph(paragraph_of(docx_body_run(a.name + "  \u00B7  " + std::to_string(a.count))));
  }
}

}  // namespace

std::optional<DocxImage> docx_image_with_size(std::string bytes) {
  const PictureFormat format = platform::sniff_picture(bytes);
  if (format == PictureFormat::Unknown) {
    auto copy = compile::docx::drawn_copy(bytes);
    if (!copy) return std::nullopt;
    return DocxImage{std::move(copy->png), "png", copy->width, copy->height, std::move(copy->svg)};
  }
  auto decoded = platform::decode_picture(bytes);
  if (!decoded.ok() || decoded->width() <= 0 || decoded->height() <= 0) return std::nullopt;
  DocxImage out;
  out.width = static_cast<uint32_t>(decoded->width());
  out.height = static_cast<uint32_t>(decoded->height());
  switch (format) {
    case PictureFormat::Png: out.extension = "png"; break;
    case PictureFormat::Jpeg: out.extension = "jpeg"; break;
    case PictureFormat::Gif: out.extension = "gif"; break;
    case PictureFormat::Bmp: out.extension = "bmp"; break;
    default: {
      auto rgb = platform::to_srgb8(*decoded);
      if (!rgb.ok()) return std::nullopt;
      auto png = platform::encode_picture(*rgb, PictureFormat::Png);
      if (!png.ok()) return std::nullopt;
      out.bytes = std::move(*png);
      out.extension = "png";
      return out;
    }
  }
  out.bytes = std::move(bytes);
  return out;
}

docx::Run docx_body_run(std::string_view text) {
  docx::Run r;
  calibri(r.props);
  r.props.size = 21;
  r.text(text);
  return r;
}

docx::Run docx_label_run(std::string_view text, std::string_view colour) {
  while (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
  docx::Run r;
  calibri(r.props);
  r.props.size = 15;
  r.props.bold = true;
  r.props.color = std::string(colour);
  r.text(uni::to_upper(text));
  return r;
}

std::vector<docx::TableRow> sheet_field_rows_docx(const std::vector<SheetField>& fields, std::string_view colour) {
  std::vector<docx::TableRow> rows;
  rows.reserve(fields.size());
  for (const SheetField& f : fields) {
    docx::TableRow row;
    docx::TableCell label{kLabelCellWidth, {}};
    label.paragraphs.push_back(paragraph_of(docx_label_run(f.label, colour)));
    docx::TableCell value{kValueCellWidth, {}};
    for (const std::string& piece : text_paragraphs(f.value)) value.paragraphs.push_back(paragraph_of(docx_body_run(piece)));
    if (value.paragraphs.empty()) value.paragraphs.emplace_back();
    row.cells.push_back(std::move(label));
    row.cells.push_back(std::move(value));
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::string> write_codex_docx(const CodexBook& book) {
  docx::Document doc;
  for (auto [id, name, size] : {std::tuple{"CodexName", "Codex Name", 40u}, std::tuple{"CodexGroup", "Codex Group", 24u}}) {
    docx::Style st;
    st.id = id;
    st.name = name;
    georgia(st.run);
    st.run.size = size;
    doc.styles.push_back(std::move(st));
  }
  if (book.front_matter) {
    doc.add_paragraph(centred(georgia_run(trimmed(book.title) + " \u2014 Codex", 52)));
    if (!is_blank(book.subtitle)) {
      docx::Run r = docx_body_run(trimmed(book.subtitle));
      r.props.italic = true;
      doc.add_paragraph(centred(std::move(r)));
    }
    doc.add_paragraph(docx::Paragraph{});
  }
  if (book.entries.empty()) {
    docx::Run r = docx_body_run("This Codex is empty.");
    r.props.italic = true;
    doc.add_paragraph(paragraph_of(std::move(r)));
  }
  for (size_t i = 0; i < book.entries.size(); ++i)
    write_entry(doc, book, book.entries[i], i > 0 || book.front_matter);
  auto bytes = doc.to_bytes();
  if (!bytes.ok()) return Err("Could not build the Word document: " + bytes.error());
  return std::move(*bytes);
}

}  // namespace parvel::codex_export
