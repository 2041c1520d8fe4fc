#include "db/clock.hpp"

#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace parvel::db {

namespace {

struct Overrides {
  std::mutex mu;
  std::optional<SysTime> fake;
  int offset_minutes = 0;
  std::function<std::string()> ids;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

std::string ymd(const std::tm& tm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace

SysTime now() {
  auto& o = overrides();
  {
    std::lock_guard lk(o.mu);
    if (o.fake) return *o.fake;
  }
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string format_rfc3339(SysTime t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  int64_t nanos = (t - secs).count();
  std::time_t tt = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  if (nanos != 0) {
    char frac[32];
    if (nanos % 1000000 == 0)
      std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
    else if (nanos % 1000 == 0)
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
    else
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    out += frac;
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(now()); }

std::string local_date(SysTime t) {
  using namespace std::chrono;
  auto& o = overrides();
  std::optional<int> offset;
  {
    std::lock_guard lk(o.mu);
    if (o.fake) offset = o.offset_minutes;
  }
  std::tm tm{};
  if (offset) {
    auto shifted = t + minutes(*offset);
    std::time_t tt = system_clock::to_time_t(
        time_point_cast<system_clock::duration>(floor<seconds>(shifted)));
    gmtime_r(&tt, &tm);
  } else {
    std::time_t tt =
        system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(t)));
    localtime_r(&tt, &tm);
  }
  return ymd(tm);
}

std::string today_local() { return local_date(now()); }

std::string new_id() {
  auto& o = overrides();
  {
    std::lock_guard lk(o.mu);
    if (o.ids) return o.ids();
  }
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

void set_fake_clock(std::optional<SysTime> t, int utc_offset_minutes) {
  auto& o = overrides();
  std::lock_guard lk(o.mu);
  o.fake = t;
  o.offset_minutes = utc_offset_minutes;
}

void advance_fake_clock(std::chrono::nanoseconds d) {
  auto& o = overrides();
  std::lock_guard lk(o.mu);
  if (o.fake) *o.fake += d;
}

void set_id_source(std::function<std::string()> next) {
  auto& o = overrides();
  std::lock_guard lk(o.mu);
  o.ids = std::move(next);
}

std::function<std::string()> sequential_ids() {
  auto counter = std::make_shared<uint64_t>(0);
  return [counter] {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012llx",
                  static_cast<unsigned long long>(++*counter));
    return std::string(buf);
  };
}

std::optional<SysTime> parse_rfc3339(const std::string& text) {
  int Y, M, D, h, m, s;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &consumed) !=
      6)
    return std::nullopt;
  size_t i = static_cast<size_t>(consumed);
  int64_t nanos = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (text[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return std::nullopt;
    while (digits++ < 9) nanos *= 10;
  }
  int offset_min = 0;
  std::string rest = text.substr(i);
  if (rest == "Z" || rest == "z") {
    offset_min = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh = std::atoi(rest.substr(1, 2).c_str()), om = std::atoi(rest.substr(4, 2).c_str());
    offset_min = (oh * 60 + om) * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day ymdv{year{Y}, month{static_cast<unsigned>(M)}, day{static_cast<unsigned>(D)}};
  if (!ymdv.ok()) return std::nullopt;
  SysTime t = time_point_cast<nanoseconds>(sys_days{ymdv}) + hours{h} + minutes{m} + seconds{s} +
              nanoseconds{nanos} - minutes{offset_min};
  return t;
}

}  // namespace parvel::db
