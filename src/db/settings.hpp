// Project settings: rows (key, value) of `project_metadata`.
//
// Readers differ in what a failed read gives: a default (never fails), none
// (never fails), or none for a missing row with other errors returned. Each
// writer is one insert-or-update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "platform/result.hpp"

namespace parvel::db {

struct GoalSettings {
  std::string mode = "off";
  int64_t words_per_day = 500;
  int64_t minutes_per_day = 30;
  int64_t words_per_week = 3500;
  int64_t minutes_per_week = 210;
  std::string period = "daily";
  bool operator==(const GoalSettings&) const = default;
};

struct ManuscriptTarget {
  int64_t words = 0;
  std::optional<std::string> deadline;
  std::string writing_days = "0,1,2,3,4,5,6";
  bool operator==(const ManuscriptTarget&) const = default;
};

struct TimelineCalendar {
  bool enabled = false;
  std::string epoch_date;
  double days_per_unit = 1.0;
  std::optional<std::string> date_field_id;
  bool operator==(const TimelineCalendar&) const = default;
};
PARVEL_JSON_RECORD(TimelineCalendar, "TimelineCalendar",
                   field("enabled", &TimelineCalendar::enabled),
                   field("epoch_date", &TimelineCalendar::epoch_date),
                   field("days_per_unit", &TimelineCalendar::days_per_unit),
                   field("date_field_id", &TimelineCalendar::date_field_id, Default()))

// "+500" and "-3" read; " 500", "5x", "" and values beyond 64 bits do not.
std::optional<int64_t> parse_setting_int(std::string_view text);

// Generic access.
Status write_setting(Connection& conn, std::string_view key, std::string_view value);
// None for a missing row; other errors are returned.
Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key);
Status delete_setting(Connection& conn, std::string_view key);
std::optional<int64_t> read_metadata_int(Connection& conn, std::string_view key);

Result<std::optional<std::string>> read_project_title(Connection& conn);
Status write_project_title(Connection& conn, std::string_view title);
std::string read_project_mode(Connection& conn);
Status write_project_mode(Connection& conn, std::string_view mode);

GoalSettings read_goal_settings(Connection& conn);
Status write_goal_settings(Connection& conn, const GoalSettings& goals);
ManuscriptTarget read_manuscript_target_settings(Connection& conn);
Status write_manuscript_target_settings(Connection& conn, const ManuscriptTarget& target);

bool read_manuscript_target_celebrated(Connection& conn);
Status write_manuscript_target_celebrated(Connection& conn, bool celebrated);
Result<bool> read_count_footnotes(Connection& conn);
// Stores the switch, keeps it with the connection, fills in missing statistics
// and recounts with today's baselines moved along.
Status write_count_footnotes(Connection& conn, bool enabled);
Result<bool> read_count_pasted_toward_goals(Connection& conn);
Status write_count_pasted_toward_goals(Connection& conn, bool enabled);
// 0 when the row is missing or not a whole number; a failed read is an error.
Result<int64_t> read_words_at_last_backup(Connection& conn);
Status write_words_at_last_backup(Connection& conn, int64_t words);
Result<std::optional<std::string>> read_last_open_doc_id(Connection& conn);
Status write_last_open_doc_id(Connection& conn, std::string_view id);
std::optional<std::string> read_binder_expansion(Connection& conn);
// Whether the text is a JSON object of id to true/false: the JSON reader's
// error for text that is not JSON, else "binder expansion must be an object
// of id → true/false".
Status check_binder_expansion(std::string_view json_text);
// Checks the text as above, then stores it as received.
Status write_binder_expansion(Connection& conn, std::string_view json_text);
std::optional<std::string> read_project_bg_image(Connection& conn);
// Stores the file name; none deletes the row.
Status write_project_bg_image(Connection& conn, const std::optional<std::string>& file_name);
std::optional<std::string> read_export_settings(Connection& conn);
Status write_export_settings(Connection& conn, std::string_view json_text);
std::string read_timeline_view(Connection& conn);
Status write_timeline_view(Connection& conn, std::string_view json_text);
TimelineCalendar read_timeline_calendar(Connection& conn);
Status write_timeline_calendar(Connection& conn, const TimelineCalendar& calendar);
std::string read_timeline_unit_label(Connection& conn);
Status write_timeline_unit_label(Connection& conn, std::string_view label);
bool read_clean_shutdown(Connection& conn);
Status write_clean_shutdown(Connection& conn, bool clean);
// Whether a one-time step's flag row exists (whatever its value).
Result<bool> metadata_flag_exists(Connection& conn, std::string_view key);

}  // namespace parvel::db
