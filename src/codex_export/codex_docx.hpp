// The codex as a Word document: an optional title page, then one sheet per
// entry with its portrait, labels, name, role, aliases, summary, field
// tables, description, groups, gallery and mentions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex_export/codex_common.hpp"
#include "compile/docx_package.hpp"
#include "compile/docx_table.hpp"
#include "platform/result.hpp"

namespace parvel::codex_export {

struct DocxImage {
  std::string bytes;      // what the package embeds
  std::string extension;  // its file extension in the package
  uint32_t width = 0;     // pixels
  uint32_t height = 0;
  std::string svg;  // an SVG drawing, of which `bytes` is the drawn copy
};

// PNG, JPEG, GIF and BMP bytes as they are; WebP and TIFF encoded anew as
// PNG; an SVG drawing beside its drawn copy, at the drawing's own size. None
// for other data, pictures that do not decode, are empty or would need more
// than 512 MiB decoded.
std::optional<DocxImage> docx_image_with_size(std::string bytes);

// Calibri on the three font slots at 10.5 pt.
compile::docx::Run docx_body_run(std::string_view text);
// Upper-cased, 7.5 pt, bold, coloured (every leading "#" removed), Calibri.
compile::docx::Run docx_label_run(std::string_view text, std::string_view colour);

// One row per field: the label cell (2600 dxa) and the value's paragraphs
// (6400 dxa).
std::vector<compile::docx::TableRow> sheet_field_rows_docx(const std::vector<SheetField>& fields,
                                                           std::string_view colour);

// The DOCX bytes, or "Could not build the Word document: " and why.
Result<std::string> write_codex_docx(const CodexBook& book);

}  // namespace parvel::codex_export
