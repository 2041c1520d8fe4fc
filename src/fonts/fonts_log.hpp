// Log lines of the fonts area (tag "fonts").
#pragma once

#include <string>

namespace parvel::fonts {
void log_fonts(const std::string& message);
}
