// Commands of the statistics area: counts, word targets, project settings,
// goals, the manuscript target and the writing history.
#include "main/bodies/stats_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> stats_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("get_chapter_word_counts", get_chapter_word_counts, state()),
      sync("get_count_footnotes", get_count_footnotes, state()),
      sync("get_count_pasted_toward_goals", get_count_pasted_toward_goals, state()),
      sync("get_document_targets", get_document_targets, state()),
      sync("get_estimated_page_counts", get_estimated_page_counts, state()),
      sync("get_export_settings", get_export_settings, state()),
      sync("get_goal_settings", get_goal_settings, state()),
      sync("get_manuscript_target_celebrated", get_manuscript_target_celebrated, state()),
      sync("get_manuscript_target_settings", get_manuscript_target_settings, state()),
      sync("get_project_activity", get_project_activity, state()),
      sync("get_project_mode", get_project_mode, state()),
      sync("get_project_stats", get_project_stats, state()),
      sync("get_project_time_activity", get_project_time_activity, state()),
      sync("get_project_title", get_project_title, state()),
      sync("list_bursts", list_bursts, state(), opt<text>("date"), arg<int64_t>("limit"), arg<int64_t>("offset")),
      sync("record_writing_burst", record_writing_burst, app(), state(), arg<shared::NewBurst>("burst")),
      sync("record_writing_minutes", record_writing_minutes, state(), arg<int64_t>("minutes")),
      sync("set_count_footnotes", set_count_footnotes, state(), arg<bool>("enabled")),
      sync("set_count_pasted_toward_goals", set_count_pasted_toward_goals, state(), arg<bool>("enabled")),
      sync("set_document_targets", set_document_targets, state(), arg<std::vector<text>>("ids"), opt<int64_t>("words")),
      sync("set_export_settings", set_export_settings, state(), arg<text>("settings")),
      sync("set_goal_settings", set_goal_settings, state(), arg<text>("mode"), arg<int64_t>("wordsPerDay"),
           arg<int64_t>("minutesPerDay"), arg<int64_t>("wordsPerWeek"), arg<int64_t>("minutesPerWeek"),
           arg<text>("period")),
      sync("set_manuscript_target_celebrated", set_manuscript_target_celebrated, state(), arg<bool>("celebrated")),
      sync("set_manuscript_target_settings", set_manuscript_target_settings, state(), arg<int64_t>("targetWords"),
           opt<text>("deadline"), arg<text>("writingDaysCsv")),
      sync("set_project_mode", set_project_mode, state(), arg<text>("mode")),
      sync("set_project_title", set_project_title, state(), arg<text>("title")),
      sync("verify_chronicle", verify_chronicle, state()),
  };
}

}  // namespace parvel::commands
