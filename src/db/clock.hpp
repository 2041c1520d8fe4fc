// Time and identifiers for new rows, with overrides that tests can set.
//
// Timestamps are UTC RFC 3339 texts with the offset "+00:00" and a fraction of
// 0, 3, 6 or 9 digits, as many as the value needs; day keys are local dates
// "%Y-%m-%d". New row ids are random version-4 UUIDs in lower case.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace parvel::db {

using SysTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The current time (the fake one when set).
SysTime now();
// `now()` as "2025-03-14T09:26:53.589793200+00:00".
std::string now_rfc3339();
// Formats any time point the same way.
std::string format_rfc3339(SysTime t);
// The local date of `now()` as "%Y-%m-%d" (with the fake offset when set).
std::string today_local();
// The local date of a time point.
std::string local_date(SysTime t);

// A new random version-4 UUID (or the fake source's next id when set).
std::string new_id();

// ---- Overrides for tests (process-wide) ----

// Fixes the clock at `t`; local dates use `utc_offset_minutes`. nullopt restores
// the system clock.
void set_fake_clock(std::optional<SysTime> t, int utc_offset_minutes = 0);
// Moves the fake clock forward (no effect without one).
void advance_fake_clock(std::chrono::nanoseconds d);
// Replaces the id source; an empty function restores random UUIDs.
void set_id_source(std::function<std::string()> next);
// A counting id source: "00000000-0000-4000-8000-000000000001", ...
std::function<std::string()> sequential_ids();

// Restores the real clock and id source when it goes out of scope.
struct ScopedFakeTime {
  ScopedFakeTime(SysTime t, int utc_offset_minutes = 0) { set_fake_clock(t, utc_offset_minutes); }
  ~ScopedFakeTime() { set_fake_clock(std::nullopt); }
};
struct ScopedIdSource {
  explicit ScopedIdSource(std::function<std::string()> next) { set_id_source(std::move(next)); }
  ~ScopedIdSource() { set_id_source({}); }
};

// Parses "YYYY-MM-DDTHH:MM:SS[.f]+00:00" (or "Z") back into a time point.
std::optional<SysTime> parse_rfc3339(const std::string& text);

}  // namespace parvel::db
