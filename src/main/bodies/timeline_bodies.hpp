// Command bodies of the timeline: events, plotlines, markers, shifts along the
// axis, story-date labels, the unit label, the story calendar and the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/settings.hpp"
#include "db/timeline.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

// Events.
Result<std::vector<db::TimelineEvent>> get_timeline_events(AppState& state);
Result<db::TimelineEvent> create_timeline_event(AppState& state, std::string title, std::string description,
                                                std::string story_date_label, double story_sort_key,
                                                std::optional<std::string> plotline_id,
                                                std::optional<std::string> document_id,
                                                std::optional<double> end_sort_key, std::string linked_entry_ids);
Result<std::vector<db::TimelineEvent>> create_timeline_events_batch(AppState& state,
                                                                    std::vector<db::NewTimelineEvent> events);
Status update_timeline_event(AppState& state, std::string id, std::string title, std::string description,
                             std::string story_date_label, double story_sort_key,
                             std::optional<std::string> plotline_id, std::optional<std::string> document_id,
                             std::optional<double> end_sort_key, std::string linked_entry_ids);
Status update_timeline_event_sort_key(AppState& state, std::string id, double story_sort_key,
                                      std::optional<double> end_sort_key);
Status delete_timeline_event(AppState& state, std::string id);
// The listed events (and markers), else everything from the cut-off on; the
// number of events moved.
Result<uint64_t> shift_timeline_events(AppState& state, double delta, std::optional<double> from_key,
                                       std::optional<std::vector<std::string>> ids,
                                       std::optional<std::vector<std::string>> marker_ids);
Result<uint64_t> sync_timeline_event_titles(AppState& state);

// Plotlines.
Result<std::vector<db::TimelinePlotline>> get_timeline_plotlines(AppState& state);
Result<db::TimelinePlotline> create_timeline_plotline(AppState& state, std::string name, std::string color,
                                                      std::optional<std::string> codex_entry_id);
Status update_timeline_plotline(AppState& state, std::string id, std::string name, std::string color,
                                int32_t position, std::optional<std::string> codex_entry_id);
Status delete_timeline_plotline(AppState& state, std::string id);

// Markers.
Result<std::vector<db::TimelineMarker>> get_timeline_markers(AppState& state);
Result<db::TimelineMarker> create_timeline_marker(AppState& state, std::string label, double start_key,
                                                  std::optional<double> end_key, std::string color);
Status update_timeline_marker(AppState& state, std::string id, std::string label, double start_key,
                              std::optional<double> end_key, std::string color);
Status delete_timeline_marker(AppState& state, std::string id);

// Story-date labels.
Result<uint64_t> story_date_label_count(AppState& state);
Result<uint64_t> convert_story_dates(AppState& state, bool into_periods, std::vector<std::string> palette);

// Settings of the timeline.
Result<std::string> get_timeline_unit_label(AppState& state);
Status set_timeline_unit_label(AppState& state, std::string label);
Result<db::TimelineCalendar> get_timeline_calendar(AppState& state);
Status set_timeline_calendar(AppState& state, db::TimelineCalendar calendar);
Result<std::string> get_timeline_view(AppState& state);
Status set_timeline_view(AppState& state, std::string view);

}  // namespace parvel::bodies
