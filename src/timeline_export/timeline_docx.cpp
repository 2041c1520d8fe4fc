#include "compile/docx_package.hpp"
#include "timeline_export/timeline_export.hpp"

namespace parvel::timeline_export {

namespace docx = compile::docx;

namespace {

// Calibri for the ASCII range; 11 pt unless a style gives the size.
docx::Run calibri_run(std::string_view text, std::optional<uint32_t> size = 22u) {
  docx::Run r;
  r.props.font_ascii = std::string("Calibri");
  r.props.size = size;
  r.text(text);
  return r;
}

docx::Paragraph paragraph_of(const docx::Run& run, std::optional<std::string> style = std::nullopt) {
  docx::Paragraph p;
  p.style = std::move(style);
  p.add(run);
  return p;
}

}  // namespace

// A Calibri 11 pt run of one text.
docx::Run timeline_docx_run(std::string_view text) { return calibri_run(text); }

Result<std::string> write_timeline_outline_docx(const shared::TimelineOutline& outline) {
  docx::Document doc;
  for (auto [id, name, size] : {std::tuple{"Heading1", "Heading 1", 32u}, std::tuple{"Heading2", "Heading 2", 26u}}) {
    docx::Style st;
    st.id = id;
    st.name = name;
    st.run.font_ascii = std::string("Calibri");
    st.run.size = size;
    doc.styles.push_back(std::move(st));
  }
  docx::Paragraph title = paragraph_of(calibri_run(outline.title, std::nullopt), "Heading1");
  title.align = "center";
  doc.add_paragraph(title);
  if (!outline.subtitle.empty()) {
    docx::Paragraph sub = paragraph_of(timeline_docx_run(outline.subtitle));
    sub.align = "center";
    doc.add_paragraph(sub);
  }
  for (const shared::OutlinePlotline& line : outline.plotlines) {
    doc.add_paragraph(paragraph_of(calibri_run(line.name, std::nullopt), "Heading2"));
    if (line.events.empty()) {
      docx::Run r = timeline_docx_run("(no events)");
      r.props.italic = true;
      doc.add_paragraph(paragraph_of(r));
      continue;
    }
    for (const shared::OutlineEvent& ev : line.events) {
      docx::Run head = timeline_docx_run(ev.date.empty() ? ev.title : ev.title + "  \u00B7  " + ev.date);
      head.props.bold = true;
      doc.add_paragraph(paragraph_of(head));
      for (auto [label, value] : {std::pair<const char*, const std::string*>{"Since previous", &ev.gap},
                                  {"Chapter/scene", &ev.document},
                                  {"Characters", &ev.characters}}) {
        if (value->empty()) continue;
        docx::Run r = timeline_docx_run(std::string(label) + ": " + *value);
        r.props.italic = true;
        doc.add_paragraph(paragraph_of(r));
      }
      if (!ev.notes.empty()) doc.add_paragraph(paragraph_of(timeline_docx_run(ev.notes)));
      doc.add_paragraph(docx::Paragraph{});
    }
  }
  auto bytes = doc.to_bytes();
  if (!bytes.ok()) return Err("Could not build the Word document: " + bytes.error());
  return std::move(*bytes);
}

}  // namespace parvel::timeline_export
