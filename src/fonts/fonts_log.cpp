#include "fonts/fonts_log.hpp"

namespace parvel::fonts {
void log_fonts(const std::string& message) { (void)message; }
}
