// Command bodies of the statistics and goals views: counts of the Draft and
// its chapters, words and minutes per day, per-document word targets, the
// project-wide settings (title, mode, export choices, counting switches,
// goals, manuscript target) and the hash-chained writing history.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/stats.hpp"
#include "json/shared_records.hpp"
#include "json/value.hpp"
#include "main/commands/invoke.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

using AppPtr = std::shared_ptr<commands::AppHandle>;

// Counts.
Result<json::Value> get_project_stats(AppState& state);
Result<std::vector<db::ChapterWordCount>> get_chapter_word_counts(AppState& state);
Result<std::map<std::string, db::DailyWords>> get_project_activity(AppState& state);
Result<std::map<std::string, int64_t>> get_project_time_activity(AppState& state);
Status record_writing_minutes(AppState& state, int64_t minutes);
Result<std::map<std::string, int64_t>> get_document_targets(AppState& state);
Status set_document_targets(AppState& state, std::vector<std::string> ids, std::optional<int64_t> words);
// {"printPages", "docxPages"} of the Draft; fails when the Draft holds
// nothing to export. Answers null until the page estimators are in place.
Result<json::Value> get_estimated_page_counts(AppState& state);

// Project settings.
Result<std::optional<std::string>> get_project_title(AppState& state);
Status set_project_title(AppState& state, std::string title);
Result<std::string> get_project_mode(AppState& state);
Status set_project_mode(AppState& state, std::string mode);
Result<std::optional<std::string>> get_export_settings(AppState& state);
// Refuses text that is not one JSON value (the reader's message); stores the
// text as received.
Status set_export_settings(AppState& state, std::string settings);
Result<bool> get_count_pasted_toward_goals(AppState& state);
Status set_count_pasted_toward_goals(AppState& state, bool enabled);
Result<bool> get_count_footnotes(AppState& state);
// Stores the switch and recounts every document (also when it did not change),
// without counting the difference as today's writing.
Status set_count_footnotes(AppState& state, bool enabled);

// Goals and the manuscript target.
// [mode, words per day, minutes per day, words per week, minutes per week, period]
Result<json::Value> get_goal_settings(AppState& state);
Status set_goal_settings(AppState& state, std::string mode, int64_t words_per_day, int64_t minutes_per_day,
                         int64_t words_per_week, int64_t minutes_per_week, std::string period);
// [target words, deadline or null, writing days]
Result<json::Value> get_manuscript_target_settings(AppState& state);
Status set_manuscript_target_settings(AppState& state, int64_t target_words, std::optional<std::string> deadline,
                                      std::string writing_days_csv);
Result<bool> get_manuscript_target_celebrated(AppState& state);
Status set_manuscript_target_celebrated(AppState& state, bool celebrated);

// Writing history.
Status record_writing_burst(const AppPtr& app, AppState& state, shared::NewBurst burst);
Result<std::vector<shared::WritingBurst>> list_bursts(AppState& state, std::optional<std::string> date, int64_t limit,
                                                      int64_t offset);
Result<std::optional<int64_t>> verify_chronicle(AppState& state);

}  // namespace parvel::bodies
