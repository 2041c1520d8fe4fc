// The DOCX parts in the element forms that the DOCX writer writes and the
// right-to-left rewrite searches for ("<w:p>", "<w:r>", "<w:pPr>", "<w:rPr>"
// without attributes, "<w:b />", "<w:sz w:val=\"..\" />", "<w:numFmt
// w:val=\"decimal\"", section properties with a header reference, "<w:cols"
// and "<w:docGrid"). The writer's tests and the rewrite's tests share them,
// so a change of form on either side shows up in both.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backup/zip.hpp"
#include "temp_dir.hpp"

namespace parvel::test_support {

// Entry names in archive order.
inline const std::vector<std::string>& docx_contract_entry_names() {
  static const std::vector<std::string> names = {
      "[Content_Types].xml", "_rels/.rels",        "docProps/app.xml",   "word/document.xml",
      "word/styles.xml",     "word/numbering.xml", "word/footnotes.xml", "word/header1.xml",
      "word/_rels/document.xml.rels"};
  return names;
}

// One part of the fixture as stored.
inline std::string docx_contract_part(const std::string& name) {
  return slurp(std::string(PARVEL_SOURCE_DIR) + "/tests/support/docx_contract/" + name);
}

// The fixture packed as a DOCX archive; `replaced` gives other texts for some parts.
inline std::string docx_contract_archive(const std::map<std::string, std::string>& replaced = {}) {
  zip::Writer w = zip::Writer::in_memory();
  const zip::DosTime when = zip::dos_time_utc(1700000000);
  for (const std::string& name : docx_contract_entry_names()) {
    auto it = replaced.find(name);
    const std::string data = it != replaced.end() ? it->second : docx_contract_part(name);
    if (!w.add_deflated(name, data, when).ok()) return {};
  }
  auto bytes = w.finish_to_bytes();
  return bytes.ok() ? *bytes : std::string();
}

// The document part with the given body paragraphs and the fixture's section properties.
inline std::string docx_contract_document(const std::string& paragraphs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
         paragraphs +
         "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader1\" /><w:pgSz w:w=\"12240\" "
         "w:h=\"15840\" /><w:cols w:space=\"720\" /><w:docGrid w:linePitch=\"360\" /></w:sectPr></w:body></w:document>";
}

}  // namespace parvel::test_support
