#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace parvel::platform {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(errnum);
  return text;
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

}  // namespace parvel::platform
