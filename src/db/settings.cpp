/*
 * Keeps a project's settings as text rows of the project_metadata table, one row per key, and
 * turns them into typed values with defaults. The typed readers and writers go through
 * read_setting and write_setting, so a key's spelling and its text form must match on both sides.
 * Readers come in two kinds: those returning a Result pass a database failure on, while those
 * returning a plain value or an optional treat failure like a missing row. Some writers check JSON
 * before storing it, and the one for counting footnotes also brings the connection and the
 * document statistics into line.
 */
#include "db/settings.hpp"

#include <charconv>

#include "db/counting.hpp"
#include "db/stats.hpp"

namespace parvel::db {

// Accepts an optional sign followed by ASCII digits and nothing else, so " 12", "12.5" and "-"
// give none, while "+12" gives 12 and "007" gives 7.
std::optional<int64_t> parse_setting_int(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  // from_chars takes a minus but no plus, so the sign is taken off here and only a minus is put
  // back before parsing.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // Parse with the sign so that the smallest value fits.
  std::string digits = (negative ? "-" : "") + std::string(text.substr(i));
  int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Digits alone don't guarantee a fit: "9223372036854775808" passes the loop but is out of range
  // for int64_t and gives none.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Inserts the row or replaces the value of the one already there. The upsert needs a unique
// constraint on key, without which SQLite rejects the statement.
Status write_setting(Connection& conn, std::string_view key, std::string_view value) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO project_metadata (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value));
  return {};
}

// Keeps three outcomes apart: an error when the query fails, an empty optional when the key has no
// row, and otherwise the stored text, which may itself be empty.
Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key) {
  return conn.opt<std::string>("SELECT value FROM project_metadata WHERE key = ?1", key);
}

// Removing a key that has no row succeeds too, since the DELETE then matches nothing.
Status delete_setting(Connection& conn, std::string_view key) {
  PARVEL_CHECK(conn.execute("DELETE FROM project_metadata WHERE key = ?1", key));
  return {};
}

namespace {
// Kind D/N reading: any failure is none.
std::optional<std::string> read_or_none(Connection& conn, std::string_view key) {
  auto r = read_setting(conn, key);
  return r.ok() ? *r : std::nullopt;
}
}  // namespace

// Text that isn't a whole number counts as missing, so the caller's default replaces it just as
// for an absent key.
std::optional<int64_t> read_metadata_int(Connection& conn, std::string_view key) {
  auto v = read_or_none(conn, key);
  return v ? parse_setting_int(*v) : std::nullopt;
}

Result<std::optional<std::string>> read_project_title(Connection& conn) {
  return read_setting(conn, "project_title");
}
Status write_project_title(Connection& conn, std::string_view title) {
  return write_setting(conn, "project_title", title);
}

std::string read_project_mode(Connection& conn) {
  return read_or_none(conn, "project_mode").value_or("fiction");
}
Status write_project_mode(Connection& conn, std::string_view mode) {
  return write_setting(conn, "project_mode", mode);
}

// Never fails: each figure that is missing or unreadable takes its default. The four figures stay
// optional until the end, because the fallback for older projects must tell a stored figure from a
// default.
GoalSettings read_goal_settings(Connection& conn) {
  GoalSettings g;
  g.mode = read_or_none(conn, "goal_mode").value_or("off");
  const auto wpd = read_metadata_int(conn, "goal_words_per_day");
  const auto mpd = read_metadata_int(conn, "goal_minutes_per_day");
  const auto wpw = read_metadata_int(conn, "goal_words_per_week");
  const auto mpw = read_metadata_int(conn, "goal_minutes_per_week");
  g.period = read_or_none(conn, "goal_period").value_or("daily");
  g.words_per_day = wpd.value_or(500);
  g.minutes_per_day = mpd.value_or(30);
  g.words_per_week = wpw.value_or(3500);
  g.minutes_per_week = mpw.value_or(210);
  // Projects from before the weekly goals kept their weekly figures in the
  // daily keys.
  if (g.period == "weekly" && !wpw && !mpw) {
    if (g.mode == "words") {
      g.words_per_week = wpd.value_or(3500);
      g.words_per_day = 500;
      g.minutes_per_day = mpd.value_or(30);
      g.minutes_per_week = 210;
    } else if (g.mode == "minutes") {
      g.minutes_per_week = mpd.value_or(210);
      g.minutes_per_day = 30;
      g.words_per_day = wpd.value_or(500);
      g.words_per_week = 3500;
    } else {
      // With a mode that names neither unit, such as "off", both daily keys are read as weekly
      // figures.
      g.words_per_week = wpd.value_or(3500);
      g.minutes_per_week = mpd.value_or(210);
      g.words_per_day = 500;
      g.minutes_per_day = 30;
    }
  }
  return g;
}

// Stores both weekly figures whatever the period, which ends the fallback in read_goal_settings:
// from then on the daily keys are read as daily.
Status write_goal_settings(Connection& conn, const GoalSettings& g) {
  PARVEL_CHECK(write_setting(conn, "goal_mode", g.mode));
  PARVEL_CHECK(write_setting(conn, "goal_words_per_day", std::to_string(g.words_per_day)));
  PARVEL_CHECK(write_setting(conn, "goal_minutes_per_day", std::to_string(g.minutes_per_day)));
  PARVEL_CHECK(write_setting(conn, "goal_words_per_week", std::to_string(g.words_per_week)));
  PARVEL_CHECK(write_setting(conn, "goal_minutes_per_week", std::to_string(g.minutes_per_week)));
  return write_setting(conn, "goal_period", g.period);
}

ManuscriptTarget read_manuscript_target_settings(Connection& conn) {
  ManuscriptTarget t;
  t.words = read_metadata_int(conn, "manuscript_target_words").value_or(0);
  auto deadline = read_or_none(conn, "manuscript_deadline");
  // The writer stores a missing deadline as empty text, so empty must read back as none.
  if (deadline && !deadline->empty()) t.deadline = std::move(deadline);
  t.writing_days = read_or_none(conn, "manuscript_writing_days").value_or("0,1,2,3,4,5,6");
  return t;
}

Status write_manuscript_target_settings(Connection& conn, const ManuscriptTarget& t) {
  PARVEL_CHECK(write_setting(conn, "manuscript_target_words", std::to_string(t.words)));
  PARVEL_CHECK(write_setting(conn, "manuscript_deadline", t.deadline.value_or("")));
  return write_setting(conn, "manuscript_writing_days", t.writing_days);
}

namespace {
// On by default: a missing row, or any text other than "0", gives true. A failed read is an error,
// not a default.
Result<bool> read_on_unless_zero(Connection& conn, std::string_view key) {
  PARVEL_TRY(auto v, read_setting(conn, key));
  return !(v && *v == "0");
}
// Off by default: only the text "1" gives true, and a failed read gives false.
bool read_exactly_one(Connection& conn, std::string_view key) {
  auto v = read_or_none(conn, key);
  return v && *v == "1";
}
}  // namespace

bool read_manuscript_target_celebrated(Connection& conn) {
  return read_exactly_one(conn, "manuscript_target_celebrated");
}
Status write_manuscript_target_celebrated(Connection& conn, bool celebrated) {
  return write_setting(conn, "manuscript_target_celebrated", celebrated ? "1" : "0");
}

Result<bool> read_count_footnotes(Connection& conn) {
  return read_on_unless_zero(conn, "count_footnotes");
}

// The connection's flag changes only once the row is stored, so a failed write leaves the two
// agreeing. It must change before the statistics calls, which run on this same connection. An
// error from those calls is returned with the new setting already stored.
Status write_count_footnotes(Connection& conn, bool enabled) {
  PARVEL_CHECK(write_setting(conn, "count_footnotes", enabled ? "1" : "0"));
  conn.set_count_footnotes(enabled);
  PARVEL_CHECK(ensure_document_stats(conn));
  return recount_document_stats(conn, today_date_text());
}

Result<bool> read_count_pasted_toward_goals(Connection& conn) {
  return read_on_unless_zero(conn, "count_pasted_toward_goals");
}
Status write_count_pasted_toward_goals(Connection& conn, bool enabled) {
  return write_setting(conn, "count_pasted_toward_goals", enabled ? "1" : "0");
}

// No row, or text that isn't a number, reads as 0; only a failed query is an error.
Result<int64_t> read_words_at_last_backup(Connection& conn) {
  PARVEL_TRY(auto v, read_setting(conn, "words_at_last_backup"));
  return v ? parse_setting_int(*v).value_or(0) : 0;
}
Status write_words_at_last_backup(Connection& conn, int64_t words) {
  return write_setting(conn, "words_at_last_backup", std::to_string(words));
}

Result<std::optional<std::string>> read_last_open_doc_id(Connection& conn) {
  return read_setting(conn, "last_open_doc_id");
}
Status write_last_open_doc_id(Connection& conn, std::string_view id) {
  return write_setting(conn, "last_open_doc_id", id);
}

std::optional<std::string> read_binder_expansion(Connection& conn) {
  return read_or_none(conn, "binder_expansion");
}

// An empty object passes, while {"a": 1} fails because its value isn't a boolean. Text that isn't
// JSON returns the parser's own error, not the message about the shape.
Status check_binder_expansion(std::string_view json_text) {
  PARVEL_TRY(json::Value v, json::parse(json_text));
  static constexpr const char* kShape = "binder expansion must be an object of id → true/false";
  if (!v.is_object()) return Err(kShape);
  for (const auto& [k, e] : v.as_object())
    if (!e.is_bool()) return Err(kShape);
  return {};
}

Status write_binder_expansion(Connection& conn, std::string_view json_text) {
  PARVEL_CHECK(check_binder_expansion(json_text));
  return write_setting(conn, "binder_expansion", json_text);
}

// A name made up only of whitespace counts as no image; any other is returned untrimmed.
std::optional<std::string> read_project_bg_image(Connection& conn) {
  auto v = read_or_none(conn, "bg_image");
  if (!v) return std::nullopt;
  if (v->find_first_not_of(" \t\r\n\v\f") == std::string::npos) return std::nullopt;
  return v;
}

// None deletes the row, whereas an empty name is stored and later reads back as none.
Status write_project_bg_image(Connection& conn, const std::optional<std::string>& file_name) {
  if (!file_name) return delete_setting(conn, "bg_image");
  return write_setting(conn, "bg_image", *file_name);
}

std::optional<std::string> read_export_settings(Connection& conn) {
  return read_or_none(conn, "export_settings");
}
Status write_export_settings(Connection& conn, std::string_view json_text) {
  return write_setting(conn, "export_settings", json_text);
}

// Callers can rely on getting the text of a JSON object: missing, malformed or non-object content
// becomes "{}", and a valid one is returned exactly as stored.
std::string read_timeline_view(Connection& conn) {
  auto v = read_or_none(conn, "timeline_view");
  if (v) {
    auto parsed = json::parse(*v);
    if (parsed.ok() && parsed->is_object()) return *v;
  }
  return "{}";
}

// Malformed JSON and a non-object such as [] get the same error, and the row already stored stays
// untouched.
Status write_timeline_view(Connection& conn, std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed.ok() || !parsed->is_object())
    return Err(std::string(kInvalidParameter) + "the timeline view must be a JSON object");
  return write_setting(conn, "timeline_view", json_text);
}

// Falls back to a default-constructed calendar when the row is missing or its text can't be read
// as one.
TimelineCalendar read_timeline_calendar(Connection& conn) {
  auto v = read_or_none(conn, "timeline_calendar");
  if (!v) return {};
  auto cal = json::from_text_a<TimelineCalendar>(*v);
  return cal.ok() ? *cal : TimelineCalendar{};
}

Status write_timeline_calendar(Connection& conn, const TimelineCalendar& calendar) {
  return write_setting(conn, "timeline_calendar", json::to_compact(calendar));
}

std::string read_timeline_unit_label(Connection& conn) {
  return read_or_none(conn, "timeline_unit_label").value_or("Day");
}
Status write_timeline_unit_label(Connection& conn, std::string_view label) {
  return write_setting(conn, "timeline_unit_label", label);
}

// A project with no such row, or one whose row can't be read, counts as not cleanly shut down.
bool read_clean_shutdown(Connection& conn) { return read_exactly_one(conn, "clean_shutdown"); }
Status write_clean_shutdown(Connection& conn, bool clean) {
  return write_setting(conn, "clean_shutdown", clean ? "1" : "0");
}

// Tests for the row alone, whatever its value: a key stored as "0" still gives true.
Result<bool> metadata_flag_exists(Connection& conn, std::string_view key) {
  PARVEL_TRY(int64_t n, conn.count("SELECT COUNT(*) FROM project_metadata WHERE key = ?1", key));
  return n > 0;
}

}  // namespace parvel::db
