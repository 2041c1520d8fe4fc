// The title of an HTML or XHTML page as written in its title element.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvel::ingest {

// The text between the first "<title" (ASCII case ignored) with its ">" and
// the next "</title>", trimmed, exactly as written: references and tags in it
// are kept. None when any of the three is missing or the text is empty.
std::optional<std::string> extract_html_title(std::string_view html);

}  // namespace parvel::ingest
