// Upper-casing of whole texts.
#pragma once

#include <string>
#include <string_view>

namespace parvel::tiptap::uni {

// Full Unicode upper-casing of every character, one at a time ("ß" gives "SS").
std::string to_upper(std::string_view s);

}  // namespace parvel::tiptap::uni
