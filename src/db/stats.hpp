// Saves of document content with the day's writing figures, and the readers
// of the statistics view (words per day, minutes per day, chapter and
// document counts).
//
// Only the Draft counts toward the day: a document counts when it is the Draft
// folder or lies below it, and its type is none of "folder", "system_folder",
// "imported", "note" and "part". Days are local dates "%Y-%m-%d".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "platform/result.hpp"

namespace parvel::db {

struct DailyWords {
  int64_t words = 0;
  int64_t pasted_words = 0;
  bool operator==(const DailyWords&) const = default;
};
PARVEL_JSON_RECORD(DailyWords, "DailyWords", field("words", &DailyWords::words),
                   field("pasted_words", &DailyWords::pasted_words))

struct ContentSaveResult {
  int64_t words = 0;
  int64_t chars = 0;
  int64_t wordsDelta = 0;
  int64_t charsDelta = 0;
  std::string today;
  DailyWords todayActivity;
  int64_t draftWords = 0;
  int64_t draftChars = 0;
  bool operator==(const ContentSaveResult&) const = default;
};
PARVEL_JSON_RECORD(ContentSaveResult, "ContentSaveResult",
                   field("words", &ContentSaveResult::words),
                   field("chars", &ContentSaveResult::chars),
                   field("wordsDelta", &ContentSaveResult::wordsDelta),
                   field("charsDelta", &ContentSaveResult::charsDelta),
                   field("today", &ContentSaveResult::today),
                   field("todayActivity", &ContentSaveResult::todayActivity),
                   field("draftWords", &ContentSaveResult::draftWords),
                   field("draftChars", &ContentSaveResult::draftChars))

struct ChapterWordCount {
  std::string id;
  std::string name;
  int64_t words = 0;
  bool operator==(const ChapterWordCount&) const = default;
};
PARVEL_JSON_RECORD(ChapterWordCount, "ChapterWordCount", field("id", &ChapterWordCount::id),
                   field("name", &ChapterWordCount::name),
                   field("words", &ChapterWordCount::words))

struct WordsChars {
  int64_t words = 0;
  int64_t chars = 0;
  bool operator==(const WordsChars&) const = default;
};

// ---- Saves ----

// Stores the content and updates the statistics and the day's figures.
Result<ContentSaveResult> record_document_counts(Connection& conn, std::string_view doc_id,
                                                 std::string_view content);
// Replaces the content without counting it as writing (the day's figures
// stay as they were).
Status write_content_uncounted(Connection& conn, std::string_view doc_id, std::string_view content);

Result<WordsChars> sum_draft_counts(Connection& conn);
Result<bool> day_has_baselines(Connection& conn, std::string_view date);
Result<std::pair<int64_t, int64_t>> sum_day_baseline_gains(Connection& conn, std::string_view date);
Result<std::pair<int64_t, int64_t>> read_day_carried(Connection& conn, std::string_view date);
Result<std::pair<int64_t, int64_t>> read_day_activity(Connection& conn, std::string_view date);
std::pair<int64_t, int64_t> read_day_activity_or_zero(Connection& conn, std::string_view date);
std::string today_date_text();

// ---- Readers of the statistics view ----

Result<std::map<std::string, DailyWords>> load_writing_activity(Connection& conn);
Status add_writing_minutes(Connection& conn, int64_t minutes);
// One day's totals set outright (a row of that date is overwritten), for
// history written after the fact.
Status write_day_words(Connection& conn, std::string_view date, int64_t words, int64_t pasted_words);
Status write_day_minutes(Connection& conn, std::string_view date, int64_t minutes);
Result<std::map<std::string, int64_t>> load_writing_time_activity(Connection& conn);
Result<std::vector<ChapterWordCount>> chapter_word_counts(Connection& conn);
Result<std::unordered_map<std::string, WordsChars>> load_document_word_counts(Connection& conn);

// The JSON of the activity map: {"date":{"words":..,"pasted_words":..},...}.
std::string writing_activity_to_json(const std::map<std::string, DailyWords>& days);

}  // namespace parvel::db
