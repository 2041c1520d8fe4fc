// The EPUB package writer: one compile of the book in, the bytes of an
// EPUB 3 file (with an EPUB 2 navigation file) out, built in memory; and the
// compile pipeline's EPUB step, which writes them to the chosen file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "compile/compile_request.hpp"
#include "fonts/font_cache.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::epub_builder {

inline constexpr std::string_view kContainerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>";

inline constexpr std::string_view kAppleDisplayOptionsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<display_options>\n"
    "<platform name=\"*\">\n"
    "<option name=\"specified-fonts\">true</option>\n"
    "</platform>\n"
    "</display_options>";

// "urn:isbn:" and the ISBN's digits (and X) when they are 13 digits, or ten
// characters whose first nine are digits; else a new random UUID.
std::string epub_identifier(std::string_view isbn);

// The book language as a language tag: "_" becomes "-"; a text that is then
// not hyphen-joined groups of 1 to 8 ASCII letters or digits (the first of
// letters) becomes "en", with a log line.
std::string epub_language_tag(std::string_view language);

// The archive. Runs on the calling thread and leaves its per-thread build
// state set; the font table may be null (no built-in fonts are packed).
Result<std::string> write_epub(const compile::CompileRequest& request,
                               const std::vector<compile::CompileDocument>& docs,
                               const theme_config::ProjectStyleConfig& style, const fonts::SharedFontCache* font_table);

// The archive written to the request's output path, through a temporary file
// beside it that then replaces it: a failed write leaves an earlier file of
// that name as it was. A build error comes back unchanged, a write error as
// "Failed to write EPUB: " and the system's text.
Status write_epub_file(const compile::CompileRequest& request, const std::vector<compile::CompileDocument>& docs,
                       const theme_config::ProjectStyleConfig& style, const fonts::SharedFontCache* font_table);

// Installs the EPUB step in the compile pipeline.
void install_epub_writer();

}  // namespace parvel::epub_builder
