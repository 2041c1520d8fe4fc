#include "main/bodies/stats_bodies.hpp"

#include "chronicle/writing_log.hpp"
#include "compile/compile_core.hpp"
#include "compile/compile_document.hpp"
#include "compile/page_estimate.hpp"
#include "db/settings.hpp"
#include "db/stores.hpp"
#include "db/style_store.hpp"
#include "manifest/app_context.hpp"

namespace parvel::bodies {

using db::Connection;

namespace {

json::Value words_chars_value(int64_t words, int64_t chars) {
  json::Object o;
  o.push_unique("words", json::Value(static_cast<long long>(words)));
  o.push_unique("chars", json::Value(static_cast<long long>(chars)));
  return json::Value(std::move(o));
}

}  // namespace

// ---- Counts ----

Result<json::Value> get_project_stats(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<json::Value> {
    PARVEL_TRY(db::WordsChars sums, db::sum_draft_counts(c));
    return words_chars_value(sums.words, sums.chars);
  });
}

Result<std::vector<db::ChapterWordCount>> get_chapter_word_counts(AppState& state) {
  return with_db(state, [](Connection& c) { return db::chapter_word_counts(c); });
}

Result<std::map<std::string, db::DailyWords>> get_project_activity(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_writing_activity(c); });
}

Result<std::map<std::string, int64_t>> get_project_time_activity(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_writing_time_activity(c); });
}

Status record_writing_minutes(AppState& state, int64_t minutes) {
  return with_db(state, [&](Connection& c) { return db::add_writing_minutes(c, minutes); });
}

Result<std::map<std::string, int64_t>> get_document_targets(AppState& state) {
  return with_db(state, [](Connection& c) { return db::load_document_targets(c); });
}

Status set_document_targets(AppState& state, std::vector<std::string> ids, std::optional<int64_t> words) {
  return with_db(state, [&](Connection& c) { return db::write_document_targets(c, ids, words); });
}

Result<json::Value> get_estimated_page_counts(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<json::Value> {
    PARVEL_TRY(std::vector<compile::CompileDocument> documents, compile::collect_compile_documents(c));
    // Zero pages would read as a finished empty book: an empty Draft is
    // refused as a compile of it is.
    if (documents.empty()) return Err(std::string(compile::kEmptyDraftError));
    PARVEL_TRY(theme_config::ProjectStyleConfig style, db::load_project_style(c));
    json::Object o;
    o.push_unique("printPages", json::Value(compile::estimate_page_count(documents, style)));
    o.push_unique("docxPages", json::Value(compile::estimate_page_count_default(documents)));
    return json::Value(std::move(o));
  });
}

// ---- Project settings ----

Result<std::optional<std::string>> get_project_title(AppState& state) {
  return with_db(state, [](Connection& c) { return db::read_project_title(c); });
}

Status set_project_title(AppState& state, std::string title) {
  return with_db(state, [&](Connection& c) { return db::write_project_title(c, title); });
}

Result<std::string> get_project_mode(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<std::string> { return db::read_project_mode(c); });
}

Status set_project_mode(AppState& state, std::string mode) {
  return with_db(state, [&](Connection& c) { return db::write_project_mode(c, mode); });
}

Result<std::optional<std::string>> get_export_settings(AppState& state) {
  return with_db(state,
                 [](Connection& c) -> Result<std::optional<std::string>> { return db::read_export_settings(c); });
}

Status set_export_settings(AppState& state, std::string settings) {
  PARVEL_CHECK(json::parse(settings));
  return with_db(state, [&](Connection& c) { return db::write_export_settings(c, settings); });
}

Result<bool> get_count_pasted_toward_goals(AppState& state) {
  return with_db(state, [](Connection& c) { return db::read_count_pasted_toward_goals(c); });
}

Status set_count_pasted_toward_goals(AppState& state, bool enabled) {
  return with_db(state, [&](Connection& c) { return db::write_count_pasted_toward_goals(c, enabled); });
}

Result<bool> get_count_footnotes(AppState& state) {
  return with_db(state, [](Connection& c) { return db::read_count_footnotes(c); });
}

Status set_count_footnotes(AppState& state, bool enabled) {
  return with_db(state, [&](Connection& c) { return db::write_count_footnotes(c, enabled); });
}

// ---- Goals and the manuscript target ----

Result<json::Value> get_goal_settings(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<json::Value> {
    const db::GoalSettings g = db::read_goal_settings(c);
    return json::Value(json::Array{json::Value(g.mode), json::Value(static_cast<long long>(g.words_per_day)),
                                   json::Value(static_cast<long long>(g.minutes_per_day)),
                                   json::Value(static_cast<long long>(g.words_per_week)),
                                   json::Value(static_cast<long long>(g.minutes_per_week)), json::Value(g.period)});
  });
}

Status set_goal_settings(AppState& state, std::string mode, int64_t words_per_day, int64_t minutes_per_day,
                         int64_t words_per_week, int64_t minutes_per_week, std::string period) {
  const db::GoalSettings g{std::move(mode), words_per_day,    minutes_per_day,
                           words_per_week,  minutes_per_week, std::move(period)};
  return with_db(state, [&](Connection& c) { return db::write_goal_settings(c, g); });
}

Result<json::Value> get_manuscript_target_settings(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<json::Value> {
    const db::ManuscriptTarget t = db::read_manuscript_target_settings(c);
    return json::Value(json::Array{json::Value(static_cast<long long>(t.words)),
                                   t.deadline ? json::Value(*t.deadline) : json::Value(nullptr),
                                   json::Value(t.writing_days)});
  });
}

Status set_manuscript_target_settings(AppState& state, int64_t target_words, std::optional<std::string> deadline,
                                      std::string writing_days_csv) {
  const db::ManuscriptTarget t{target_words, std::move(deadline), std::move(writing_days_csv)};
  return with_db(state, [&](Connection& c) { return db::write_manuscript_target_settings(c, t); });
}

Result<bool> get_manuscript_target_celebrated(AppState& state) {
  return with_db(state, [](Connection& c) -> Result<bool> { return db::read_manuscript_target_celebrated(c); });
}

Status set_manuscript_target_celebrated(AppState& state, bool celebrated) {
  return with_db(state, [&](Connection& c) { return db::write_manuscript_target_celebrated(c, celebrated); });
}

// ---- Writing history ----

Status record_writing_burst(const AppPtr& app, AppState& state, shared::NewBurst burst) {
  const std::string version = app ? app->version() : std::string(manifest::kAppVersion);
  return with_db(state, [&](Connection& c) { return chronicle::append_writing_event(c, std::move(burst), version); });
}

Result<std::vector<shared::WritingBurst>> list_bursts(AppState& state, std::optional<std::string> date, int64_t limit,
                                                      int64_t offset) {
  return with_db(state, [&](Connection& c) -> Result<std::vector<shared::WritingBurst>> {
    return chronicle::list_writing_bursts(c, date, limit, offset);
  });
}

Result<std::optional<int64_t>> verify_chronicle(AppState& state) {
  return with_db(state, [](Connection& c) { return chronicle::verify_writing_events(c); });
}

}  // namespace parvel::bodies
