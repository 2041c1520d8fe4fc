#include "fonts/fonts_log.hpp"

#include "platform/app_log.hpp"

namespace parvel::fonts {
void log_fonts(const std::string& message) { write_app_log("fonts", message); }
}
