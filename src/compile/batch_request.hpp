// The request of a print PDF that a batch run typesets on its own (a check
// of the page estimates, a sample research note): format, target and the
// fixed options such a run uses, with the book's title and author.
#pragma once

#include <string>

#include "compile/compile_request.hpp"

namespace parvel::compile {

inline CompileRequest batch_print_pdf_request(std::string output_path, std::string title, std::string author,
                                              theme_config::ProjectStyleConfig style) {
  CompileRequest request;
  request.format = ExportFormat::Pdf;
  request.target = ExportTarget::Print;
  request.theme_id = "default";
  request.output_path = std::move(output_path);
  request.metadata.title = std::move(title);
  request.metadata.author = std::move(author);
  request.metadata.language = "en";
  request.metadata.is_fiction = true;
  request.options.scenes_on_new_page = false;
  request.options.include_toc = true;
  request.options.project_mode = "fiction";
  request.options.manuscript_format = false;
  request.options.paper_size = paper::PaperSize::A4;
  request.options.omit_struck_text = false;
  request.theme_config = std::move(style);
  request.docx_variant = DocxVariant::Word;
  return request;
}

}  // namespace parvel::compile
