// A print PDF (or PDF/A) of the whole book: bleed decided, markup built (after
// a first layout when fore-edge artwork needs the page count), typeset,
// boxed for the printer and written, with the warnings the user should see.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compile/compile_core.hpp"
#include "compile/compile_document.hpp"
#include "compile/compile_request.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::typst_book {

using compile::CompileDocument;
using compile::CompileRequest;
using compile::FontCachePtr;
using shared::ExportWarning;

// `standard`: 255 for a plain PDF, else the PDF standard code (1 is PDF/A-2b).
// Warnings: those of the page writers (images), then one for each character
// no font of the book prints, then the fore-edge proof
// warning, then the warnings about chapters above the front matter. Errors:
// the engine's texts, or "Failed to write PDF: " + the system's error text.
Result<std::vector<ExportWarning>> compile_pdf(const CompileRequest& request,
                                               const std::vector<CompileDocument>& documents,
                                               const theme_config::ProjectStyleConfig& style,
                                               const FontCachePtr& fonts, uint8_t standard);

// Typesets the book once without fore-edge pre-pass, page boxes, standard or
// debug copy, writes the PDF to the request's output path and gives the real
// page count (to check the estimates against).
Result<uint32_t> compile_pdf_for_estimate(const CompileRequest& request,
                                          const std::vector<CompileDocument>& documents,
                                          const theme_config::ProjectStyleConfig& style, const FontCachePtr& fonts);

// Installs compile_pdf as the compile pipeline's PDF and PDF/A writer.
void install_pdf_writer();

}  // namespace parvel::typst_book
