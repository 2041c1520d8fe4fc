// A page that is not well-formed XML (an unescaped "<" or "&" in prose, an
// end tag missing or out of order), read as a web browser forgives it, by
// libxml2's HTML reader, and handed over as the events of the program's XML
// reader: a start and an end event for every element (names as written,
// lower-cased by the HTML reader), text with every HTML reference decoded.
// Comments and processing instructions give no event. A mail or web address
// written in angle brackets ("<ann@example.org>") stays as text, not a tag.
// Nesting deeper than the XML reader's limit is left out, as that reader
// stops there too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xml_reader.hpp"

namespace parvel::ingest {

void read_html_page(std::string_view text, const std::function<void(const platform::XmlEvent&)>& on_event,
                    const platform::XmlLimits& limits = {});

// Whether the text reads to its end as XML; the reader's message when not.
std::optional<std::string> xml_page_fault(std::string_view text);

}  // namespace parvel::ingest
