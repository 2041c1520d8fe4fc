#include "compile/docx_table.hpp"

namespace parvel::compile::docx {

namespace {
std::string dxa(const char* element, int32_t width) {
  return std::string("<") + element + " w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\" />";
}
}  // namespace

std::string Table::xml() const {
  std::string s = "<w:tbl><w:tblPr>" + dxa("w:tblW", width);
  if (borderless) {
    s += "<w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
      s += std::string("<w:") + side + " w:val=\"none\" w:sz=\"0\" w:space=\"0\" w:color=\"auto\" />";
    s += "</w:tblBorders>";
  }
  s += "<w:tblLayout w:type=\"fixed\" /></w:tblPr><w:tblGrid>";
  if (!rows.empty())
    for (const TableCell& c : rows.front().cells) s += "<w:gridCol w:w=\"" + std::to_string(c.width) + "\" />";
  s += "</w:tblGrid>";
  for (const TableRow& row : rows) {
    s += "<w:tr>";
    for (const TableCell& c : row.cells) {
      s += "<w:tc><w:tcPr>" + dxa("w:tcW", c.width) + "</w:tcPr>";
      if (c.paragraphs.empty()) s += Paragraph{}.xml();
      for (const Paragraph& p : c.paragraphs) s += p.xml();
      s += "</w:tc>";
    }
    s += "</w:tr>";
  }
  s += "</w:tbl>";
  return s;
}

}  // namespace parvel::compile::docx
