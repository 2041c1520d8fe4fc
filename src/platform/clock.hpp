// Local wall-clock time as text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace parvel::platform {

// Formats a moment in the local time zone with strftime conversions, plus
// "%.3f" for a dot and the milliseconds (for example "%H:%M:%S%.3f" gives
// "14:03:07.250").
std::string format_local_time(std::chrono::system_clock::time_point t, std::string_view format);

// The current local time in the given format.
std::string local_time_now(std::string_view format);

}  // namespace parvel::platform
