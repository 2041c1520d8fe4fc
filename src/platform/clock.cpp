#include "platform/clock.hpp"

#include <cstdio>
#include <ctime>

namespace parvel::platform {

std::string format_local_time(std::chrono::system_clock::time_point t, std::string_view format) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto millis = duration_cast<milliseconds>(since - secs).count();
  if (millis < 0) {  // moments before 1970 round towards the past
    secs -= seconds(1);
    millis += 1000;
  }
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);

  // Split the format at "%.3f" and let strftime do the rest piece by piece.
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    char buf[256];
    const size_t n = std::strftime(buf, sizeof buf, piece.c_str(), &tm);
    out.append(buf, n);
    piece.clear();
  };
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 4, "%.3f") == 0) {
      flush();
      char ms[8];
      std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
      out += ms;
      i += 3;
    } else {
      piece.push_back(format[i]);
    }
  }
  flush();
  return out;
}

std::string local_time_now(std::string_view format) {
  return format_local_time(std::chrono::system_clock::now(), format);
}

}  // namespace parvel::platform
