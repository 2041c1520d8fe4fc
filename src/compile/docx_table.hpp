// Tables of the WordprocessingML document model: fixed widths in twentieths
// of a point (dxa), optionally without borders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compile/docx_package.hpp"

namespace parvel::compile::docx {

struct TableCell {
  int32_t width = 0;  // dxa
  // A cell must hold a paragraph: an empty list writes one empty paragraph.
  std::vector<Paragraph> paragraphs;
};

struct TableRow {
  std::vector<TableCell> cells;
};

struct Table {
  int32_t width = 0;  // dxa
  bool borderless = false;
  std::vector<TableRow> rows;

  // The <w:tbl> element; the grid takes the cell widths of the first row.
  std::string xml() const;
};

}  // namespace parvel::compile::docx
