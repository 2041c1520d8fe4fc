// Stored content written as HTML, read into the document tree. The tolerant
// reader parse_doc_json takes such content through read_html_doc, silently.
#pragma once

#include <string>
#include <string_view>

#include "tiptap/model.hpp"

namespace parvel::tiptap {

// Whether stored content is HTML: its first character after white space is '<'.
bool is_html_content(std::string_view text);
// HTML read as the editor's schema reads it: its blocks and marks, other
// markup's text in plain paragraphs. Never fails.
TiptapDoc read_html_doc(std::string_view html);
// HTML content as document JSON text; any other content unchanged.
std::string stored_content_as_doc_json(std::string_view content);

}  // namespace parvel::tiptap
