#include "main/bodies/timeline_bodies.hpp"

#include "db/project_db.hpp"

namespace parvel::bodies {

using db::Connection;

namespace {

db::TimelineEventValues event_values(std::string title, std::string description, std::string story_date_label,
                                     double story_sort_key, std::optional<std::string> plotline_id,
                                     std::optional<std::string> document_id, std::optional<double> end_sort_key,
                                     std::string linked_entry_ids) {
  return {std::move(title),       std::move(description), std::move(story_date_label), story_sort_key,
          std::move(plotline_id), std::move(document_id), end_sort_key,                std::move(linked_entry_ids)};
}

Result<uint64_t> as_count(Result<int64_t> n) {
  if (!n.ok()) return std::move(n).take_error();
  return static_cast<uint64_t>(*n);
}

}  // namespace

// ---- Events ----

Result<std::vector<db::TimelineEvent>> get_timeline_events(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_timeline_events(c); });
}

Result<db::TimelineEvent> create_timeline_event(AppState& state, std::string title, std::string description,
                                                std::string story_date_label, double story_sort_key,
                                                std::optional<std::string> plotline_id,
                                                std::optional<std::string> document_id,
                                                std::optional<double> end_sort_key, std::string linked_entry_ids) {
  auto v = event_values(std::move(title), std::move(description), std::move(story_date_label), story_sort_key,
                        std::move(plotline_id), std::move(document_id), end_sort_key, std::move(linked_entry_ids));
  return with_db(state, [&](Connection& c) { return db::insert_timeline_event(c, v); });
}

Result<std::vector<db::TimelineEvent>> create_timeline_events_batch(AppState& state,
                                                                    std::vector<db::NewTimelineEvent> events) {
  return with_db(state, [&](Connection& c) { return db::insert_timeline_events_batch(c, events); });
}

Status update_timeline_event(AppState& state, std::string id, std::string title, std::string description,
                             std::string story_date_label, double story_sort_key,
                             std::optional<std::string> plotline_id, std::optional<std::string> document_id,
                             std::optional<double> end_sort_key, std::string linked_entry_ids) {
  auto v = event_values(std::move(title), std::move(description), std::move(story_date_label), story_sort_key,
                        std::move(plotline_id), std::move(document_id), end_sort_key, std::move(linked_entry_ids));
  return with_db(state, [&](Connection& c) { return db::write_timeline_event(c, id, v); });
}

Status update_timeline_event_sort_key(AppState& state, std::string id, double story_sort_key,
                                      std::optional<double> end_sort_key) {
  return with_db(state,
                 [&](Connection& c) { return db::write_timeline_event_sort_key(c, id, story_sort_key, end_sort_key); });
}

Status delete_timeline_event(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_timeline_event_row(c, id); });
}

Result<uint64_t> shift_timeline_events(AppState& state, double delta, std::optional<double> from_key,
                                       std::optional<std::vector<std::string>> ids,
                                       std::optional<std::vector<std::string>> marker_ids) {
  if (!ids && !from_key) return Err("Nothing to shift: pass either a cut-off point or a list of events.");
  return with_db(state, [&](Connection& c) {
    if (ids) return as_count(db::shift_timeline_events(c, *ids, marker_ids, delta));
    return as_count(db::shift_timeline_rows(c, *from_key, delta));
  });
}

Result<uint64_t> sync_timeline_event_titles(AppState& state) {
  return with_db(state, [](Connection& c) { return as_count(db::sync_timeline_event_titles_rows(c)); });
}

// ---- Plotlines ----

Result<std::vector<db::TimelinePlotline>> get_timeline_plotlines(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_timeline_plotlines(c); });
}

Result<db::TimelinePlotline> create_timeline_plotline(AppState& state, std::string name, std::string color,
                                                      std::optional<std::string> codex_entry_id) {
  return with_db(state, [&](Connection& c) { return db::insert_timeline_plotline(c, name, color, codex_entry_id); });
}

Status update_timeline_plotline(AppState& state, std::string id, std::string name, std::string color,
                                int32_t position, std::optional<std::string> codex_entry_id) {
  return with_db(state, [&](Connection& c) {
    return db::write_timeline_plotline(c, id, name, color, position, codex_entry_id);
  });
}

Status delete_timeline_plotline(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_timeline_plotline_row(c, id); });
}

// ---- Markers ----

Result<std::vector<db::TimelineMarker>> get_timeline_markers(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_timeline_markers(c); });
}

Result<db::TimelineMarker> create_timeline_marker(AppState& state, std::string label, double start_key,
                                                  std::optional<double> end_key, std::string color) {
  return with_db(state,
                 [&](Connection& c) { return db::insert_timeline_marker(c, label, start_key, end_key, color); });
}

Status update_timeline_marker(AppState& state, std::string id, std::string label, double start_key,
                              std::optional<double> end_key, std::string color) {
  return with_db(state,
                 [&](Connection& c) { return db::write_timeline_marker(c, id, label, start_key, end_key, color); });
}

Status delete_timeline_marker(AppState& state, std::string id) {
  return with_db(state, [&](Connection& c) { return db::delete_timeline_marker_row(c, id); });
}

// ---- Story-date labels ----

Result<uint64_t> story_date_label_count(AppState& state) {
  return with_db(state, [](Connection& c) { return as_count(db::count_dated_timeline_events(c)); });
}

Result<uint64_t> convert_story_dates(AppState& state, bool into_periods, std::vector<std::string> palette) {
  return with_db(state,
                 [&](Connection& c) { return as_count(db::date_labels_to_markers(c, into_periods, palette)); });
}

// ---- Settings ----

Result<std::string> get_timeline_unit_label(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<std::string> { return db::read_timeline_unit_label(c); });
}

Status set_timeline_unit_label(AppState& state, std::string label) {
  return with_db(state, [&](Connection& c) { return db::write_timeline_unit_label(c, label); });
}

Result<db::TimelineCalendar> get_timeline_calendar(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<db::TimelineCalendar> { return db::read_timeline_calendar(c); });
}

Status set_timeline_calendar(AppState& state, db::TimelineCalendar calendar) {
  return with_db(state, [&](Connection& c) { return db::write_timeline_calendar(c, calendar); });
}

Result<std::string> get_timeline_view(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<std::string> { return db::read_timeline_view(c); });
}

Status set_timeline_view(AppState& state, std::string view) {
  return with_db(state, [&](Connection& c) { return db::write_timeline_view(c, view); });
}

}  // namespace parvel::bodies
