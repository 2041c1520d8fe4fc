// The operating system's description of a failed call.
#pragma once

#include <string>
#include <system_error>

namespace parvel::platform {

// The system's text for an errno value, for example "No such file or directory".
std::string os_error_text(int errnum);

// The text for the current errno (read at once, before anything can change it).
std::string last_os_error_text();

// The text of a std::error_code from the file-system library or a system call.
std::string error_code_text(const std::error_code& ec);

}  // namespace parvel::platform
