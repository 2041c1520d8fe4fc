// Commands of the timeline area: events, plotlines, markers, shifts, story
// dates, the unit label, the story calendar, the view and the exports.
#include "main/bodies/codex_export_bodies.hpp"
#include "main/bodies/timeline_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> timeline_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("convert_story_dates", convert_story_dates, state(), arg<bool>("intoPeriods"),
           arg<std::vector<text>>("palette")),
      sync("create_timeline_event", create_timeline_event, state(), arg<text>("title"), arg<text>("description"),
           arg<text>("storyDateLabel"), arg<double>("storySortKey"), opt<text>("plotlineId"), opt<text>("documentId"),
           opt<double>("endSortKey"), arg<text>("linkedEntryIds")),
      sync("create_timeline_events_batch", create_timeline_events_batch, state(),
           arg<std::vector<db::NewTimelineEvent>>("events")),
      sync("create_timeline_marker", create_timeline_marker, state(), arg<text>("label"), arg<double>("startKey"),
           opt<double>("endKey"), arg<text>("color")),
      sync("create_timeline_plotline", create_timeline_plotline, state(), arg<text>("name"), arg<text>("color"),
           opt<text>("codexEntryId")),
      sync("delete_timeline_event", delete_timeline_event, state(), arg<text>("id")),
      sync("delete_timeline_marker", delete_timeline_marker, state(), arg<text>("id")),
      sync("delete_timeline_plotline", delete_timeline_plotline, state(), arg<text>("id")),
      sync("export_timeline_outline_docx", export_timeline_outline_docx, arg<text>("outputPath"),
           arg<shared::TimelineOutline>("outline")),
      sync("export_timeline_pdf", export_timeline_pdf, arg<text>("outputPath"), arg<Bytes>("png"),
           arg<shared::TimelinePageSpec>("spec")),
      sync("export_timeline_png", export_timeline_png, arg<text>("outputPath"), arg<Bytes>("png")),
      sync("get_timeline_calendar", get_timeline_calendar, state()),
      sync("get_timeline_events", get_timeline_events, state()),
      sync("get_timeline_markers", get_timeline_markers, state()),
      sync("get_timeline_plotlines", get_timeline_plotlines, state()),
      sync("get_timeline_unit_label", get_timeline_unit_label, state()),
      sync("get_timeline_view", get_timeline_view, state()),
      sync("set_timeline_calendar", set_timeline_calendar, state(), arg<db::TimelineCalendar>("calendar")),
      sync("set_timeline_unit_label", set_timeline_unit_label, state(), arg<text>("label")),
      sync("set_timeline_view", set_timeline_view, state(), arg<text>("view")),
      sync("shift_timeline_events", shift_timeline_events, state(), arg<double>("delta"), opt<double>("fromKey"),
           opt<std::vector<text>>("ids"), opt<std::vector<text>>("markerIds")),
      sync("story_date_label_count", story_date_label_count, state()),
      sync("sync_timeline_event_titles", sync_timeline_event_titles, state()),
      sync("update_timeline_event", update_timeline_event, state(), arg<text>("id"), arg<text>("title"),
           arg<text>("description"), arg<text>("storyDateLabel"), arg<double>("storySortKey"), opt<text>("plotlineId"),
           opt<text>("documentId"), opt<double>("endSortKey"), arg<text>("linkedEntryIds")),
      sync("update_timeline_event_sort_key", update_timeline_event_sort_key, state(), arg<text>("id"),
           arg<double>("storySortKey"), opt<double>("endSortKey")),
      sync("update_timeline_marker", update_timeline_marker, state(), arg<text>("id"), arg<text>("label"),
           arg<double>("startKey"), opt<double>("endKey"), arg<text>("color")),
      sync("update_timeline_plotline", update_timeline_plotline, state(), arg<text>("id"), arg<text>("name"),
           arg<text>("color"), arg<int32_t>("position"), opt<text>("codexEntryId")),
  };
}

}  // namespace parvel::commands
