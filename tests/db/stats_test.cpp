#include <gtest/gtest.h>

#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/documents.hpp"
#include "db/stats.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

// A document of `n` words ("w w w ...") in one paragraph, optionally with
// `pasted` more words pasted.
std::string words(int n, int pasted = 0) {
  std::string t;
  for (int i = 0; i < n; ++i) t += (i ? " w" : "w");
  std::string out = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + t + "\"}";
  if (pasted > 0) {
    std::string p;
    for (int i = 0; i < pasted; ++i) p += " p";
    out += R"(,{"type":"text","text":")" + p + R"(","marks":[{"type":"pasted"}]})";
  }
  return out + "]}]}";
}

class StatsDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = parvel::db::testing::open_memory();
    sys_ = *ensure_system_folders(conn_);
    add("scene", sys_.draft, "scene");
    add("note", sys_.notes, "scene");
    add("notetype", sys_.draft, "note");
  }
  void add(const std::string& id, const std::string& parent, const std::string& type) {
    ASSERT_TRUE(conn_.execute("INSERT INTO documents (id, parent_id, name, doc_type, created_at, "
                              "updated_at) VALUES (?1, ?2, ?1, ?3, 't', 't')",
                              id, parent, type)
                    .ok());
  }
  ContentSaveResult save(const std::string& id, const std::string& content) {
    auto r = record_document_counts(conn_, id, content);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : ContentSaveResult{};
  }
  int64_t day(const std::string& date) {
    return read_day_activity_or_zero(conn_, date).first;
  }
  Connection conn_;
  SystemFolderIds sys_;
};

SysTime at(int day_of_month, int hour = 12) {
  using namespace std::chrono;
  return time_point_cast<nanoseconds>(sys_days{year{2026} / 3 / day_of_month} + hours{hour});
}

}  // namespace

TEST_F(StatsDayTest, DaySequence) {
  ScopedFakeTime clock(at(1));
  // Yesterday the scene reached 100 words.
  save("scene", words(100));
  set_fake_clock(at(2));
  auto r = save("scene", words(120));
  EXPECT_EQ(r.today, "2026-03-02");
  EXPECT_EQ(r.words, 120);
  EXPECT_EQ(r.wordsDelta, 20);
  EXPECT_EQ(r.todayActivity, (DailyWords{20, 0}));
  EXPECT_EQ(r.draftWords, 120);
  r = save("scene", words(90));
  EXPECT_EQ(r.todayActivity.words, -10);
  EXPECT_EQ(day("2026-03-01"), 100);

  // Notes and note-type documents change the statistics only.
  save("note", words(50));
  r = save("notetype", words(70));
  EXPECT_EQ(r.todayActivity.words, -10);
  EXPECT_EQ(r.draftWords, 90);
  EXPECT_EQ(*conn_.one<int64_t>("SELECT word_count FROM document_stats WHERE doc_id='note'"), 50);

  // An identical save writes nothing (not even updated_at).
  const std::string before = *conn_.one<std::string>("SELECT updated_at FROM documents WHERE id='scene'");
  set_fake_clock(at(2, 13));
  const int64_t changes = sqlite3_total_changes64(conn_.raw());
  r = save("scene", words(90));
  EXPECT_EQ(r.wordsDelta, 0);
  EXPECT_EQ(*conn_.one<std::string>("SELECT updated_at FROM documents WHERE id='scene'"), before);
  // Only the unchanged upsert of the statistics row and the pasted count may run.
  EXPECT_LE(sqlite3_total_changes64(conn_.raw()) - changes, 2);
  EXPECT_EQ(day("2026-03-02"), -10);
}

TEST_F(StatsDayTest, PastedWordsAndOtherWriters) {
  ScopedFakeTime clock(at(5));
  save("scene", words(10));
  set_fake_clock(at(6));
  auto r = save("scene", words(10, 5));
  EXPECT_EQ(r.todayActivity, (DailyWords{5, 5}));
  // Another writer sets the day to 500: the next save carries it.
  ASSERT_TRUE(conn_.execute("UPDATE writing_activity SET words_written = 500 WHERE date = ?1",
                            std::string("2026-03-06"))
                  .ok());
  r = save("scene", words(40, 5));
  EXPECT_EQ(r.todayActivity.words, 530);
  EXPECT_EQ(*conn_.one<int64_t>("SELECT words_reckoned FROM writing_activity WHERE date = ?1",
                                std::string("2026-03-06")),
            530);
}

TEST_F(StatsDayTest, OldBaselinesAreDroppedAtRollOver) {
  ScopedFakeTime clock(at(1));
  save("scene", words(1));
  set_fake_clock(at(2));
  save("scene", words(2));
  set_fake_clock(at(20));
  save("scene", words(3));
  auto dates = conn_.all<std::string>("SELECT DISTINCT date FROM doc_day_baseline ORDER BY date");
  EXPECT_EQ(*dates, std::vector<std::string>{"2026-03-20"});
}

TEST_F(StatsDayTest, UnknownIdAndUncountedReplacement) {
  ScopedFakeTime clock(at(3));
  // A document that is not there takes no text and gets no figures.
  EXPECT_FALSE(record_document_counts(conn_, "nobody", words(7)).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM document_stats WHERE doc_id = 'nobody'"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE id = 'nobody'"), 0);

  save("scene", words(10));
  save("scene", words(30));
  EXPECT_EQ(day("2026-03-03"), 30);
  ASSERT_TRUE(write_content_uncounted(conn_, "scene", words(100)).ok());
  // The replacement moved the baseline with it: the next save counts only its change.
  auto after = save("scene", words(105));
  EXPECT_EQ(after.todayActivity.words, 35);
}

TEST_F(StatsDayTest, ReadFailureOfOldContentFailsTheSave) {
  ScopedFakeTime clock(at(4));
  save("scene", words(10));
  // Content that is not text cannot be read: the save stops before counting.
  ASSERT_TRUE(conn_.execute("UPDATE documents SET content = X'00' WHERE id = 'scene'").ok());
  auto r = record_document_counts(conn_, "scene", words(500));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(day("2026-03-04"), 10);
}

// A save is one commit: the content and its figures go together.
TEST_F(StatsDayTest, ASaveCommitsOnce) {
  ScopedFakeTime clock(at(5));
  int commits = 0;
  sqlite3_commit_hook(
      conn_.raw(), [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
  save("scene", words(10));
  EXPECT_EQ(commits, 1);
  ASSERT_TRUE(write_content_uncounted(conn_, "scene", words(20)).ok());
  EXPECT_EQ(commits, 2);
  sqlite3_commit_hook(conn_.raw(), nullptr, nullptr);
}

// When the figures cannot be written, the new content is still stored, the
// figures stay as they were and the save answers the error.
TEST_F(StatsDayTest, FailingFiguresKeepTheContent) {
  ScopedFakeTime clock(at(6));
  save("scene", words(10));
  ASSERT_TRUE(conn_.execute_batch("CREATE TRIGGER no_stats BEFORE UPDATE ON document_stats "
                                  "BEGIN SELECT RAISE(ABORT, 'statistics are read-only'); END")
                  .ok());
  for (bool counted : {true, false}) {
    const std::string content = words(counted ? 40 : 60);
    if (counted) {
      auto r = record_document_counts(conn_, "scene", content);
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find("statistics are read-only"), std::string::npos) << r.error();
    } else {
      EXPECT_FALSE(write_content_uncounted(conn_, "scene", content).ok());
    }
    EXPECT_EQ(*read_document_content(conn_, "scene"), content);
    EXPECT_EQ(*conn_.one<int64_t>("SELECT word_count FROM document_stats WHERE doc_id = 'scene'"), 10);
    EXPECT_EQ(day("2026-03-06"), 10);
    EXPECT_TRUE(sqlite3_get_autocommit(conn_.raw())) << "a transaction was left open";
  }
  ASSERT_TRUE(conn_.execute_batch("DROP TRIGGER no_stats").ok());
  EXPECT_EQ(save("scene", words(70)).todayActivity.words, 70);
}

TEST_F(StatsDayTest, ReadersOfTheStatisticsView) {
  ScopedFakeTime clock(at(7));
  ASSERT_TRUE(add_writing_minutes(conn_, 1).ok());
  ASSERT_TRUE(add_writing_minutes(conn_, 1).ok());
  EXPECT_EQ(*load_writing_time_activity(conn_),
            (std::map<std::string, int64_t>{{"2026-03-07", 2}}));

  EXPECT_EQ(writing_activity_to_json(*load_writing_activity(conn_)), "{}");
  save("scene", words(3));
  EXPECT_EQ(writing_activity_to_json(*load_writing_activity(conn_)),
            "{\"2026-03-07\":{\"words\":3,\"pasted_words\":0}}");

  // Chapters in binder order; parts and folders are walked through.
  add("part", sys_.draft, "part");
  add("c1", "part", "chapter");
  add("c2", "part", "chapter");
  add("fold", sys_.draft, "folder");
  add("c3", "fold", "chapter");
  add("s1", "c1", "scene");
  add("s2", "c1", "scene");
  add("inner", "c1", "chapter");
  ASSERT_TRUE(conn_.execute_batch(
                      "UPDATE documents SET position = 1 WHERE id IN ('c2', 's2');"
                      "UPDATE documents SET position = 5 WHERE id IN ('part');"
                      "UPDATE documents SET position = 6 WHERE id IN ('fold');"
                      "INSERT OR REPLACE INTO document_stats VALUES ('c1', 100, 0), ('s1', 200, 0), "
                      "('s2', 300, 0), ('inner', 1, 0);")
                  .ok());
  auto chapters = chapter_word_counts(conn_);
  ASSERT_TRUE(chapters.ok()) << chapters.error();
  ASSERT_EQ(chapters->size(), 3u);
  EXPECT_EQ((*chapters)[0], (ChapterWordCount{"c1", "c1", 601}));
  EXPECT_EQ((*chapters)[1].id, "c2");
  EXPECT_EQ((*chapters)[2].id, "c3");
  EXPECT_EQ(json::to_compact((*chapters)[0]), "{\"id\":\"c1\",\"name\":\"c1\",\"words\":601}");

  auto counts = load_document_word_counts(conn_);
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->at(sys_.draft), (WordsChars{0, 0}));
  EXPECT_EQ(counts->at("s1").words, 200);
}

// The Draft's totals are walked in memory; they must stay what the tree query
// answers, on sound and on damaged trees alike.
TEST_F(StatsDayTest, DraftTotalsMatchTheTreeQuery) {
  auto query = [&]() -> Result<WordsChars> {
    PARVEL_CHECK(ensure_document_stats(conn_));
    return conn_.one_with(
        "WITH RECURSIVE draft(id, doc_type) AS (SELECT id, doc_type FROM documents "
        "WHERE system_role = 'draft' UNION SELECT d.id, d.doc_type FROM documents d "
        "JOIN draft ON d.parent_id = draft.id) "
        "SELECT COALESCE(SUM(s.word_count), 0), COALESCE(SUM(s.char_count), 0) "
        "FROM draft JOIN document_stats s ON s.doc_id = draft.id "
        "WHERE draft.doc_type NOT IN ('folder','system_folder','imported','note','part')",
        [](const Row& r) -> Result<WordsChars> {
          WordsChars w;
          PARVEL_CHECK(r.read_all(w.words, w.chars));
          return w;
        });
  };
  auto stats = [&](const std::string& id, const std::string& words, const std::string& chars) {
    ASSERT_TRUE(conn_.execute_batch("INSERT OR REPLACE INTO document_stats VALUES ('" + id + "', " + words +
                                    ", " + chars + ")")
                    .ok());
  };
  add("part", sys_.draft, "part");
  add("c1", "part", "chapter");
  add("s1", "c1", "scene");
  add("s2", "c1", "scene");
  add("fold", sys_.draft, "folder");
  add("s3", "fold", "scene");
  add("away", sys_.notes, "scene");
  stats("c1", "100", "1000");
  stats("s1", "20", "200");
  stats("s2", "3", "30");
  stats("s3", "4", "40");
  stats("away", "5000", "5");
  stats("part", "7000", "7");
  stats("gone", "90000", "9");  // a row whose document is gone
  stats("scene", "1", "2");
  stats("notetype", "1", "2");
  struct Step {
    const char* what;
    std::string sql;
  };
  const Step steps[] = {
      {"a sound tree", ""},
      {"parent links in a loop through the Draft",
       "UPDATE documents SET parent_id = 's1' WHERE id = '" + sys_.draft + "'"},
      {"a loop beside the Draft", "UPDATE documents SET parent_id = 'loop2' WHERE id = 'c2';"
                                  "INSERT INTO documents (id, parent_id, name, doc_type, created_at, updated_at) "
                                  "VALUES ('c2', 'loop2', 'x', 'scene', 't', 't'), "
                                  "('loop2', 'c2', 'x', 'scene', 't', 't')"},
      {"a counted document without its row (counted from its content)",
       "INSERT INTO documents (id, parent_id, name, content, doc_type, created_at, updated_at) "
       "VALUES ('fresh', 's2', 'x', '" + words(6) + "', 'scene', 't', 't')"},
      {"a count stored as a real number", "UPDATE document_stats SET word_count = 2.5 WHERE doc_id = 's3'"},
      {"a count stored as text", "UPDATE document_stats SET word_count = 'many' WHERE doc_id = 's3'"},
      {"an id stored as a blob", "UPDATE document_stats SET word_count = 4 WHERE doc_id = 's3';"
                                 "UPDATE documents SET parent_id = CAST('fold' AS BLOB) WHERE id = 's3'"},
      {"counts past the 64-bit range", "UPDATE documents SET parent_id = 'fold' WHERE id = 's3';"
                                       "UPDATE document_stats SET word_count = 9223372036854775807 "
                                       "WHERE doc_id IN ('s1', 's2')"},
  };
  for (const auto& step : steps) {
    if (!step.sql.empty()) ASSERT_TRUE(conn_.execute_batch(step.sql).ok()) << step.what;
    auto ours = sum_draft_counts(conn_);
    auto want = query();
    ASSERT_EQ(ours.ok(), want.ok()) << step.what;
    if (want.ok())
      EXPECT_EQ(*ours, *want) << step.what << ": " << want->words;
    else
      EXPECT_EQ(ours.error(), want.error()) << step.what;
  }
  // The walk reached the document added without a row, and counted it.
  EXPECT_EQ(conn_.count("SELECT word_count FROM document_stats WHERE doc_id = 'fresh'").value_or(-1), 6);
}

TEST(SaveResultJson, KeysInOrder) {
  ContentSaveResult r{5, 20, -1, 2, "2026-03-02", DailyWords{3, 1}, 100, 400};
  EXPECT_EQ(json::to_compact(r),
            "{\"words\":5,\"chars\":20,\"wordsDelta\":-1,\"charsDelta\":2,\"today\":\"2026-03-02\","
            "\"todayActivity\":{\"words\":3,\"pasted_words\":1},\"draftWords\":100,"
            "\"draftChars\":400}");
}
