// The check made before a book style is stored anywhere (the project, the
// preset file): what its writer makes of it must read back.
#pragma once

#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::theme_config {

// Whether the style reads back from what its writer makes of it: a number the
// record cannot hold (a size of 1e39 becomes infinite, written as null) fails
// with the reader's own message.
Status check_style_reads_back(const ProjectStyleConfig& s);

}  // namespace parvel::theme_config
