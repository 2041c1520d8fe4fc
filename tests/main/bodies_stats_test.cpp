// Statistics, project settings, goals and the writing history through
// parvel-invoke, on a project file laid out with sqlite3.
#include <ctime>

#include "bodies_project.hpp"

namespace {

// Today's date in the local time zone, the form in which the activity replies name their days. The
// ten characters and the terminator fit in buf.
std::string local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The text as a JSON string.
std::string quoted(const std::string& text) {
  // Escapes quotes and backslashes only, so the text must hold no newlines or other control
  // characters. Calls can be nested: a footnote's document is quoted inside its parent document,
  // which is quoted again as a command argument.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The argument is finished JSON: one node, or several joined by commas.
std::string paragraph_doc(const std::string& inline_nodes) {
  return R"({"type":"doc","content":[{"type":"paragraph","content":[)" + inline_nodes + "]}]}";
}

std::string text_node(const std::string& text) { return R"({"type":"text","text":)" + quoted(text) + "}"; }

// A burst argument with the sample counts 12, 3, 70, 15.
std::string burst(const std::string& doc_id, const std::string& extra = "") {
  // `extra` lands right after the last count, so it must start with a comma, as in
  // ,"place":"notes".
  return R"({"burst":{"at":"2024-03-05T14:07:09+01:00","doc_id":")" + doc_id +
         R"(","doc_name":"Chapter 1","kind":"edit","words_added":12,"words_removed":3,"chars_added":70,)"
         R"("chars_removed":15)" +
         extra + "}}";
}

// SHA-256 (Python's hashlib) of "2024-03-05T14:07:09+01:00", "d1", "edit",
// 12, 3, 70, 15 as 8-byte little-endian integers, "1.8.5", then 9 as 8 bytes
// little-endian and "Chapter 1".
constexpr const char* kFirstHash = "4f287f01652a8566530b1ab9fa84a3e15c8de491256c6f62018da003d0a34252";
// The same burst in the Notes folder ("place:notes" after the counts).
constexpr const char* kNotesHash = "53f82581d5bbe349081b819c9670223ffff98b0fa2f3c149a17b85b3fc0efa90";

// The burst ids of a listing, in order.
std::string ids_in(const std::string& reply) {
  std::string out;
  // The quote before id keeps "doc_id" from matching, and the digits leave out ids that are
  // strings. Three bursts listed newest first give "3 2 1".
  std::regex id("\"id\":([0-9]+)");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), id); it != std::sregex_iterator(); ++it)
    out += (out.empty() ? "" : " ") + (*it)[1].str();
  return out;
}

// Adds helpers that write straight into the project's database, past the commands. The tests use
// them to lay out a binder, run commands with on_book(), and then read either the replies or the
// stored rows.
class StatsCommands : public ProjectInvokeFixture {
 protected:
  // Leaves only the four system folders in the binder.
  void clear_binder() {
    // Statistics and activity go as well, so old counts cannot leak into totals. A failed ASSERT
    // leaves only this helper and not the calling test.
    ASSERT_EQ(sql("DELETE FROM document_stats; DELETE FROM writing_activity; "
                  "DELETE FROM documents WHERE system_role IS NULL"),
              "");
  }
  std::string folder(const std::string& role) {
    return sql("SELECT id FROM documents WHERE system_role = '" + role + "'");
  }
  // The id doubles as the name. Content is spliced into the SQL as it is and must hold no single
  // quote. Only the documents row is written here, no statistics.
  void add_document(const std::string& id, const std::string& parent, const std::string& type, int position,
                    const std::string& content = "") {
    ASSERT_EQ(sql("INSERT INTO documents (id, parent_id, name, doc_type, position, content, created_at, updated_at) "
                  "VALUES ('" +
                  id + "', '" + parent + "', '" + id + "', '" + type + "', " + std::to_string(position) + ", '" +
                  content + "', 't', 't')"),
              "");
  }
};

TEST_F(StatsCommands, ANewProjectAnswersTheDefaults) {
  make_book();
  // Replies are compared by position, so the commands and the expected list must keep the same
  // order. Goal settings read as mode, words and minutes per day, words and minutes per week,
  // period; the weekly defaults are seven times the daily ones, 7 x 500 = 3500 and 7 x 30 = 210.
  auto r = on_book(cmd("get_project_mode") + cmd("get_project_title") + cmd("get_export_settings") +
                   cmd("get_count_footnotes") + cmd("get_count_pasted_toward_goals") +
                   cmd("get_manuscript_target_celebrated") + cmd("get_goal_settings") +
                   cmd("get_manuscript_target_settings") + cmd("verify_chronicle") + cmd("get_document_targets"));
  EXPECT_EQ(r,
            (std::vector<std::string>{R"({"ok":"fiction"})", R"({"ok":null})", R"({"ok":null})", R"({"ok":true})",
                                      R"({"ok":true})", R"({"ok":false})", R"({"ok":["off",500,30,3500,210,"daily"]})",
                                      R"({"ok":[0,null,"0,1,2,3,4,5,6"]})", R"({"ok":null})", R"({"ok":{}})"}));
}

// Numbers must parse as a whole: "5x", " 5" and "12,000" fall back to their defaults, while "+500"
// reads as 500 and -5 is kept. An empty deadline reads as null, but an empty mode or day list
// stays empty. Switches fall back too: the celebrated flag is true for "1" and false for "yes",
// and footnotes are off for "0" but on for "no".
TEST_F(StatsCommands, StoredSettingsReadWithTheirDefaultsAndTheOlderWeeklyForm) {
  make_book();
  struct Case {
    // Spliced in after VALUES, so it holds one or more pairs in parentheses.
    std::string rows;  // (key, value) pairs
    std::string command;
    std::string answer;
  };
  // In the older form a weekly goal was stored in the per-day row. With a weekly period and no
  // weekly row, that value moves to the week and the day returns to its default: 4000 words per
  // day reads as 500 per day and 4000 per week. The mode picks what moves: under minutes only the
  // 45 moves and 800 words stay daily, while under off the words move.
  const std::vector<Case> cases = {
      {"('goal_period','weekly'),('goal_mode','words'),('goal_words_per_day','4000')", "get_goal_settings",
       R"(["words",500,30,4000,210,"weekly"])"},
      {"('goal_period','weekly'),('goal_mode','minutes'),('goal_words_per_day','800'),('goal_minutes_per_day','45')",
       "get_goal_settings", R"(["minutes",800,30,3500,45,"weekly"])"},
      {"('goal_period','weekly'),('goal_mode','off'),('goal_words_per_day','800')", "get_goal_settings",
       R"(["off",500,30,800,210,"weekly"])"},
      // With a weekly row of its own nothing moves.
      {"('goal_period','weekly'),('goal_mode','words'),('goal_words_per_day','800'),('goal_minutes_per_week','9')",
       "get_goal_settings", R"(["words",800,30,3500,9,"weekly"])"},
      {"('goal_words_per_day','5x'),('goal_minutes_per_day',' 5'),('goal_mode','')", "get_goal_settings",
       R"(["",500,30,3500,210,"daily"])"},
      {"('manuscript_target_words','12,000'),('manuscript_deadline',''),('manuscript_writing_days','')",
       "get_manuscript_target_settings", R"([0,null,""])"},
      {"('manuscript_target_words','+500'),('manuscript_deadline','2025-01-01')", "get_manuscript_target_settings",
       R"([500,"2025-01-01","0,1,2,3,4,5,6"])"},
      {"('manuscript_target_words','-5')", "get_manuscript_target_settings", R"([-5,null,"0,1,2,3,4,5,6"])"},
      {"('manuscript_target_celebrated','1')", "get_manuscript_target_celebrated", "true"},
      {"('manuscript_target_celebrated','yes')", "get_manuscript_target_celebrated", "false"},
      {"('count_footnotes','0')", "get_count_footnotes", "false"},
      {"('count_footnotes','no')", "get_count_footnotes", "true"},
      {"('count_pasted_toward_goals','0')", "get_count_pasted_toward_goals", "false"},
      {"('project_mode','memoir')", "get_project_mode", R"("memoir")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    // Rows of the case before must go first. The weekly 9 of the fourth case, for one, would
    // otherwise show up in the fifth, which expects the default 210.
    ASSERT_EQ(sql("DELETE FROM project_metadata WHERE key LIKE 'goal%' OR key LIKE 'manuscript%' OR key IN "
                  "('count_footnotes','count_pasted_toward_goals','project_mode');"
                  "INSERT INTO project_metadata (key, value) VALUES " +
                  c.rows),
              "");
    EXPECT_EQ(on_book(cmd(c.command)), std::vector<std::string>{"{\"ok\":" + c.answer + "}"});
  }
}

TEST_F(StatsCommands, SettingsAreWrittenAsGivenOrNotAtAll) {
  make_book();
  // In a raw literal the backslashes stay, so this is already the inside of a JSON string. Getting
  // it back unchanged shows that export settings are kept as text, with their spacing, and not
  // written out anew.
  const std::string spaced = R"({\n  \"format\": \"pdf\",\n\t\"scope\" : [ 1 ]\n})";
  auto r = on_book(cmd("set_goal_settings", R"({"mode":"words","wordsPerDay":500.5,"minutesPerDay":1,"wordsPerWeek":2,)"
                                            R"("minutesPerWeek":3,"period":"weekly"})") +
                   cmd("get_goal_settings") + cmd("set_export_settings", "{\"settings\":\"" + spaced + "\"}") +
                   cmd("set_export_settings", R"({"settings":"{\"format\": "})") + cmd("get_export_settings") +
                   cmd("set_export_settings", R"({"settings":"42"})") + cmd("get_export_settings") +
                   cmd("set_manuscript_target_settings", R"({"targetWords":80000,"writingDaysCsv":"1,3"})") +
                   cmd("get_manuscript_target_settings") +
                   cmd("set_goal_settings", R"({"mode":"minutes","wordsPerDay":-1,"minutesPerDay":1,"wordsPerWeek":2,)"
                                            R"("minutesPerWeek":3,"period":"weekly"})") +
                   cmd("get_goal_settings") + cmd("set_project_title", R"({"title":" "})") + cmd("get_project_title"));
  // Fixes the count before the replies are indexed. Even positions from 4 on are the reads that
  // follow a write.
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0],
            "{\"err\":\"invalid args `wordsPerDay` for command `set_goal_settings`: invalid type: floating "
            "point `500.5`, expected i64\"}");
  // One bad argument stops the whole command: mode and period were valid, yet nothing of them was
  // stored.
  EXPECT_EQ(r[1], R"({"ok":["off",500,30,3500,210,"daily"]})");
  // Only the start is compared, which leaves the position given by the parser open.
  EXPECT_EQ(r[3].rfind(R"({"err":"EOF while parsing)", 0), 0u) << r[3];
  // The cut-off JSON before this read was refused and left the earlier value in place.
  EXPECT_EQ(r[4], "{\"ok\":\"" + spaced + "\"}");
  // The settings need to be valid JSON but not an object; a bare number passes.
  EXPECT_EQ(r[6], R"({"ok":"42"})");
  EXPECT_EQ(r[8], R"({"ok":[80000,null,"1,3"]})");
  // Whole numbers are not range-checked: -1 words per day is stored and read back.
  EXPECT_EQ(r[10], R"({"ok":["minutes",-1,1,2,3,"weekly"]})");
  EXPECT_EQ(r[12], R"({"ok":" "})");
  // The command left the deadline out. No text such as "null" may be stored for it; the query
  // prints nothing for a missing row as for an empty value.
  EXPECT_EQ(sql("SELECT value FROM project_metadata WHERE key = 'manuscript_deadline'"), "");
}

TEST_F(StatsCommands, FootnotesCountOnlyWhileSwitchedOnAndSwitchingIsNotWriting) {
  make_book();
  clear_binder();
  const std::string draft = folder("draft");
  const std::string note = paragraph_doc(text_node("one two three"));
  // The footnote's document sits in an attribute as a JSON string, not as nested nodes. Four words
  // of text and three in the note make seven.
  const std::string content = paragraph_doc(text_node("Four words of text") +
                                            R"(,{"type":"footnoteRef","attrs":{"noteContent":)" + quoted(note) + "}}");
  auto r =
      on_book(cmd("create_document", "{\"parentId\":\"" + draft + R"(","name":"S","docType":"scene","position":0})"));
  const std::string scene = id_of(r.at(0));
  // The text goes in through a command, not by SQL, because the update is what books words as
  // today's writing.
  r = on_book(cmd("update_document_content", "{\"id\":\"" + scene + "\",\"content\":" + quoted(content) + "}") +
              cmd("get_project_stats") + cmd("get_project_activity") +
              cmd("set_count_footnotes", R"({"enabled":false})") + cmd("get_project_stats") +
              cmd("get_project_activity") + cmd("get_count_footnotes") +
              cmd("set_count_footnotes", R"({"enabled":false})") + cmd("get_project_stats"));
  ASSERT_EQ(r.size(), 9u);
  const std::string today = local_today();
  // The first 17 characters end just after the word count, which leaves the character count out of
  // the test.
  EXPECT_EQ(r[1].substr(0, 17), R"({"ok":{"words":7,)") << r[1];
  EXPECT_EQ(r[2], "{\"ok\":{\"" + today + "\":{\"words\":7,\"pasted_words\":0}}}");
  EXPECT_EQ(r[4].substr(0, 17), R"({"ok":{"words":4,)") << r[4];
  // The total fell from 7 to 4, but the day still shows 7: the switch is not booked as three
  // deleted words.
  EXPECT_EQ(r[5], r[2]);
  EXPECT_EQ(r[6], R"({"ok":false})");
  // Switching off what is already off takes nothing away a second time.
  EXPECT_EQ(r[8], r[4]);
}

TEST_F(StatsCommands, ChaptersSumTheirSubtreeInBinderOrderAndTargetsComeAndGo) {
  make_book();
  clear_binder();
  const std::string draft = folder("draft");
  // Stored counts follow the content: n words of four characters, spaced.
  auto words = [](int n) {
    // n words with single spaces between them make 4n + (n - 1) = 5n - 1 characters.
    std::string text;
    for (int i = 0; i < n; ++i) text += i ? " word" : "word";
    return paragraph_doc(text_node(text));
  };
  // The part is inserted first but stands at position 1, behind ch1 at 0, so binder order and
  // insertion order differ. ch2 lies one level deeper, loose belongs to no chapter, and nch lies
  // outside the draft.
  add_document("part", draft, "part", 1);
  add_document("ch2", "part", "chapter", 0, words(10));
  add_document("s1", "ch2", "scene", 0, words(100));
  add_document("s2", "ch2", "scene", 1, words(50));
  add_document("ch1", draft, "chapter", 0, words(7));
  add_document("loose", draft, "scene", 2, words(3));
  add_document("nch", folder("notes"), "chapter", 0, words(9));
  auto r = on_book(cmd("get_chapter_word_counts") + cmd("get_project_stats") +
                   cmd("set_document_targets", R"({"ids":["s1","s2","ch1"],"words":1500})") +
                   cmd("set_document_targets", R"({"ids":["s1","ch1"],"words":0})") + cmd("get_document_targets") +
                   cmd("set_document_targets", R"({"ids":["s2"]})") + cmd("get_document_targets"));
  ASSERT_EQ(r.size(), 7u);
  // ch2 counts its own 10 words and its scenes' 100 and 50. The chapter in Notes is not listed.
  EXPECT_EQ(r[0], R"({"ok":[{"id":"ch1","name":"ch1","words":7},{"id":"ch2","name":"ch2","words":160}]})");
  // 10 + 100 + 50 + 7 + 3 = 170 words, with loose included and nch not. At 5n - 1 characters each,
  // the five documents have 850 - 5 = 845.
  EXPECT_EQ(r[1], R"({"ok":{"words":170,"chars":845}})");
  // All three got 1500, then a target of 0 removed those of s1 and ch1.
  EXPECT_EQ(r[4], R"({"ok":{"s2":1500}})");
  // Leaving `words` out removes a target just as 0 does.
  EXPECT_EQ(r[6], R"({"ok":{}})");
}

TEST_F(StatsCommands, BurstsAreHashedChainedPlacedAndVerified) {
  make_book();
  add_document("d1", folder("draft"), "scene", 0);
  add_document("n1", folder("notes"), "scene", 0);
  // The first burst claims to be in Notes although d1 lies in the draft. After three good bursts
  // come one with all four counts at zero, one without doc_name and one with a fractional count.
  auto r = on_book(cmd("verify_chronicle") + cmd("record_writing_burst", burst("d1", R"(,"place":"notes")")) +
                   cmd("record_writing_burst", burst("d1")) + cmd("record_writing_burst", burst("n1")) +
                   cmd("record_writing_burst",
                       R"({"burst":{"at":"2024-03-06T08:00:00+01:00","doc_id":"d1","doc_name":"x","kind":"edit",)"
                       R"("words_added":0,"words_removed":0,"chars_added":0,"chars_removed":0,"pasted_words":5}})") +
                   cmd("record_writing_burst", R"({"burst":{"at":"a","doc_id":"d1","kind":"edit","words_added":1,)"
                                               R"("words_removed":0,"chars_added":0,"chars_removed":0}})") +
                   cmd("record_writing_burst",
                       R"({"burst":{"at":"a","doc_id":"d1","doc_name":"x","kind":"edit",)"
                       R"("words_added":12.0,"words_removed":0,"chars_added":0,"chars_removed":0}})") +
                   cmd("verify_chronicle") + cmd("list_bursts", R"({"limit":0,"offset":-3})") +
                   cmd("list_bursts", R"({"date":"2024-03-05","limit":1000,"offset":0})") +
                   cmd("list_bursts", R"({"date":"2024-03-06","limit":10,"offset":0})"));
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[0], R"({"ok":null})");
  EXPECT_EQ(r[5], "{\"err\":\"invalid args `burst` for command `record_writing_burst`: missing field `doc_name`\"}");
  // 12.0 is refused although it is a whole number: counts must be written as integers. Only the
  // start of the error is compared.
  EXPECT_EQ(r[6].rfind("{\"err\":\"invalid args `burst` for command `record_writing_burst`: ", 0), 0u) << r[6];
  // The refused and the empty bursts left no gap in the chain.
  EXPECT_EQ(r[7], R"({"ok":null})");
  // Limit 0 and offset -3 act like 1 and 0: the newest burst alone is listed.
  EXPECT_EQ(ids_in(r[8]), "3");
  EXPECT_EQ(ids_in(r[9]), "3 2 1");
  // The place is draft, worked out from where the document lies and not taken from the argument.
  // Pasted counts that were not sent read as 0.
  EXPECT_NE(r[9].find(R"({"id":1,"at":"2024-03-05T14:07:09+01:00","doc_id":"d1","doc_name":"Chapter 1",)"
                      R"("kind":"edit","words_added":12,"words_removed":3,"chars_added":70,"chars_removed":15,)"
                      R"("pasted_words":0,"pasted_chars":0,"place":"draft"})"),
            std::string::npos)
      << r[9];
  // A burst whose four counts are zero is not stored, even with pasted_words at 5.
  EXPECT_EQ(r[10], R"({"ok":[]})");
  EXPECT_EQ(sql("SELECT place || ' ' || app_version FROM writing_events ORDER BY id"),
            "draft 1.8.5\ndraft 1.8.5\nnotes 1.8.5");
  EXPECT_EQ(sql("SELECT hash FROM writing_events WHERE id = 1"), kFirstHash);
  // Comparing inside SQL prints 1 for an empty hash. Selecting the column itself would print
  // nothing, just as a missing row does.
  EXPECT_EQ(sql("SELECT prev_hash = '' FROM writing_events WHERE id = 1"), "1");
  // Each event carries the hash of the one before it, which is what ties the order together.
  EXPECT_EQ(sql("SELECT b.prev_hash = a.hash FROM writing_events a, writing_events b WHERE a.id = 1 AND b.id = 2"),
            "1");

  // A burst in the Notes folder hashes its place.
  ASSERT_EQ(
      sql("DELETE FROM writing_events; UPDATE documents SET parent_id = '" + folder("notes") + "' WHERE id = 'd1'"),
      "");
  // The same burst as the first one, but d1 now lies in Notes, and its place is looked up when the
  // burst is recorded. The table was emptied, so this event again has no predecessor and its hash
  // can be compared with a constant.
  on_book(cmd("record_writing_burst", burst("d1")));
  EXPECT_EQ(sql("SELECT hash FROM writing_events"), kNotesHash);
}

TEST_F(StatsCommands, VerifyNamesTheEditedOrTheFollowingEvent) {
  make_book();
  add_document("d1", folder("draft"), "scene", 0);
  struct Case {
    std::string damage;
    std::string answer;
  };
  // An edited event no longer matches its own hash, so event 2 is named. After a deletion the
  // remaining events are intact in themselves, but 3 still points at the hash of the missing 2, so
  // 3 is named.
  const std::vector<Case> cases = {
      {"UPDATE writing_events SET doc_name = 'Renamed' WHERE id = 2", "2"},
      {"DELETE FROM writing_events WHERE id = 2", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    // Clearing sqlite_sequence makes ids start at 1 again. Without it the second case would get
    // ids 4 to 6, and its damage to id 2 would hit nothing.
    ASSERT_EQ(sql("DELETE FROM writing_events; DELETE FROM sqlite_sequence WHERE name = 'writing_events'"), "");
    auto r = on_book(cmd("record_writing_burst", burst("d1")) + cmd("record_writing_burst", burst("d1")) +
                     cmd("record_writing_burst", burst("d1")) + cmd("verify_chronicle"));
    // The chain must verify before the damage, so that the answer afterwards can only come from
    // it.
    ASSERT_EQ(r.back(), R"({"ok":null})");
    ASSERT_EQ(sql(c.damage), "");
    EXPECT_EQ(on_book(cmd("verify_chronicle")), std::vector<std::string>{"{\"ok\":" + c.answer + "}"});
  }
}

TEST_F(StatsCommands, MinutesAddUpForToday) {
  make_book();
  // Both calls fall on one day and are added: 1 + 2 = 3.
  auto r = on_book(cmd("record_writing_minutes", R"({"minutes":1})") +
                   cmd("record_writing_minutes", R"({"minutes":2})") + cmd("get_project_time_activity"));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2], "{\"ok\":{\"" + local_today() + "\":3}}");
  // The largest count twice stops at the largest count, and the day still reads.
  r = on_book(cmd("record_writing_minutes", R"({"minutes":9223372036854775807})") +
              cmd("record_writing_minutes", R"({"minutes":9223372036854775807})") + cmd("get_project_time_activity") +
              cmd("record_writing_minutes", R"({"minutes":-9223372036854775807})") + cmd("get_project_time_activity"));
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1], "{\"ok\":null}");
  EXPECT_EQ(r[2], "{\"ok\":{\"" + local_today() + "\":9223372036854775807}}");
  // Adding the negative of the largest count gives exactly 0, so the capped value was kept as an
  // exact integer.
  EXPECT_EQ(r[4], "{\"ok\":{\"" + local_today() + "\":0}}");
}

TEST_F(StatsCommands, ANoteBecomesATemplateAfterTheBuiltInOnes) {
  make_book();
  const std::string content = paragraph_doc(text_node("A note"));
  auto r = on_book(
      cmd("create_document", "{\"parentId\":\"" + folder("notes") + R"(","name":"N","docType":"note","position":0})"));
  const std::string note = id_of(r.at(0));
  // The note is read back after the template is made, so its stored content can be compared with
  // the template's. The last command names a note that does not exist.
  r = on_book(cmd("update_document_content", "{\"id\":\"" + note + "\",\"content\":" + quoted(content) + "}") +
              cmd("create_template_from_note", "{\"noteId\":\"" + note + R"(","name":"Mine","category":"A"})") +
              cmd("get_document_content", "{\"id\":\"" + note + "\"}") + cmd("get_templates") +
              cmd("create_template_from_note", R"({"noteId":"none","name":"X","category":"A"})"));
  ASSERT_EQ(r.size(), 5u);
  // {"ok": takes six characters and the closing brace one, so size - 7 leaves the string with its
  // quotes and escapes. It can then be searched for in another reply without decoding.
  const std::string stored = r[2].substr(6, r[2].size() - 7);  // the content as a JSON string
  EXPECT_NE(r[1].find("\"name\":\"Mine\",\"category\":\"A\",\"content\":" + stored + ",\"is_builtin\":false"),
            std::string::npos)
      << r[1];
  const size_t mine = r[3].find("\"name\":\"Mine\"");
  ASSERT_NE(mine, std::string::npos);
  // No built-in template may appear from the new one onwards. The check below is needed with it,
  // since a list without built-in templates would pass this one.
  EXPECT_EQ(r[3].find("\"is_builtin\":true", mine), std::string::npos) << "listed after every built-in template";
  EXPECT_NE(r[3].find("\"is_builtin\":true"), std::string::npos);
  EXPECT_EQ(r[4], R"({"err":"This note no longer exists (it may have been deleted in another window), so no )"
                  R"(template was made from it."})");
}

TEST_F(StatsCommands, UnicodeWhiteSpaceIsTrimmedFromWordsAndTemplateProjectNames) {
  std::string out = run(cmd("add_to_dictionary", R"({"word":"\u00a0colour\u2003"})") +
                        cmd("add_words_to_dictionary", R"({"words":["\u3000grey\u202f","\u00a0"]})"));
  // The entry that was nothing but a no-break space is dropped, and the second reply lists the
  // whole dictionary, not just the added words.
  EXPECT_EQ(out, "{\"ok\":[\"colour\"]}\n{\"ok\":[\"colour\",\"grey\"]}\n");

  make_book();
  const auto archive = dir_ / "book.parveltemplate";
  const auto parent = dir_ / "made";
  // The export has to stand first, because the second command reads the archive it writes. Nothing
  // here creates the parent folder `made`; the command does.
  auto r = on_book(cmd("export_project_as_template", "{\"destPath\":\"" + archive.string() +
                                                         R"(","templateName":"T","description":"","creatorName":""})") +
                   cmd("create_project_from_template", "{\"zipPath\":\"" + archive.string() +
                                                           R"(","name":"\u00a0Copy\u2003","parentDir":")" +
                                                           parent.string() + "\"}"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], R"({"ok":null})");
  // The trimmed name is used for both the folder and the project file in it.
  EXPECT_TRUE(std::filesystem::exists(parent / "Copy" / "Copy.parvel")) << r[1];
}

}  // namespace

TEST_F(StatsCommands, PageEstimatesOfTheDraft) {
  make_book();
  clear_binder();
  // With the binder cleared there is nothing to lay out, and the compile's own error comes back
  // instead of a count of zero.
  auto r = on_book(cmd("get_estimated_page_counts"));
  EXPECT_EQ(r, std::vector<std::string>{
                   "{\"err\":\"No content found in the Draft folder. Notes and Research are excluded from export. "
                   "Please add documents to Draft before compiling.\"}"});
  // The length is chosen close to a step of the formula: 3254 / 325.4802 is just under 10, and
  // adding 0.83 gives about 10.83, reported as 11 pages.
  std::string text;
  for (int i = 0; i < 3254; ++i) text += i ? " word" : "word";
  // The chapter is added by SQL between two on_book() calls, so the second call has to find it in
  // the project file.
  add_document("ch1", folder("draft"), "chapter", 0, paragraph_doc(text_node(text)));
  r = on_book(cmd("get_estimated_page_counts"));
  // 11 manuscript pages (3254 / 325.4802 + 0.83); 15 printed at the default 6 x 9 style.
  EXPECT_EQ(r, std::vector<std::string>{R"({"ok":{"printPages":15,"docxPages":11}})"});
}
