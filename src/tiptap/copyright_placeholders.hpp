// The placeholders a copyright page may hold ("[ISBN]", "[Publisher Name]"),
// filled from the book's metadata by every output format before the page is
// written, and a small text helper that goes with them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "theme_config/style.hpp"

namespace parvel::tiptap {

// The stored document JSON with the placeholders in its text nodes replaced by
// the trimmed ISBN and publisher name. Marks, attributes and structure stay as
// they are; the result is compact JSON with members in their input order. Text
// without a placeholder that has a value, and text that is not JSON, comes back
// unchanged.
std::string fill_copyright_placeholders(std::string_view doc_json, const theme_config::BookMetadata& meta);

// The placeholders new pages are made with: the two the book's details fill,
// then those only the writer can replace ("For [Name]", the author's bio).
inline constexpr std::string_view kPagePlaceholders[] = {"[ISBN]", "[Publisher Name]", "[Name]",
                                                          "[Author bio goes here.]"};

// The placeholders of `kPagePlaceholders` that the document's text still holds
// once the book's details have filled what they can, in table order.
std::vector<std::string> unfilled_placeholders(std::string_view doc_json, const theme_config::BookMetadata& meta);

// Replaces, in the text of every "text" node reached through `content`
// arrays, each placeholder by its value, pair by pair in order.
void replace_placeholders_in_text_nodes(json::Value& value,
                                        const std::vector<std::pair<std::string, std::string>>& pairs);

// The notice a copyright page opens with in every format: "Copyright © ",
// the year (when the page asks for it and there is one) and a blank, the
// author; then the legal text of the page's preset. Empty for the preset
// "none".
std::vector<std::string> copyright_notice(const theme_config::CopyrightConfig& page, std::string_view year,
                                          std::string_view author);

// The text from its first letter or digit on (Unicode alphabetic or numeric
// characters); empty when there is none.
std::string_view trim_to_first_alphanumeric(std::string_view text);

}  // namespace parvel::tiptap
