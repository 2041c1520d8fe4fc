// The writing history: hashes over the exact stored bytes, appends placed and
// chained, the check of the chain, and the listing's clamps.
#include "chronicle/writing_log.hpp"

#include <gtest/gtest.h>

#include "db/documents.hpp"
#include "db/project_db.hpp"

namespace parvel::chronicle {
namespace {

using shared::NewBurst;

constexpr const char* kAt = "2024-03-05T14:07:09+01:00";

// These values went into the fixed digests, and the counts are repeated in the hand-written INSERT
// below. Changing one here breaks both.
NewBurst sample(std::string doc_id = "d1") {
  NewBurst b;
  b.at = kAt;
  b.doc_id = std::move(doc_id);
  b.doc_name = "Chapter 1";
  b.kind = "edit";
  b.words_added = 12;
  b.words_removed = 3;
  b.chars_added = 70;
  b.chars_removed = 15;
  return b;
}

// Digests computed apart from this program (Python's hashlib over the bytes:
// prev, at, doc_id, kind, four counts as 8-byte little-endian, the pasted
// pair when not zero, "place:" and the place when not draft, "1.8.5", and in
// the current form the 8-byte length of doc_name and doc_name).
constexpr const char* kCurrent = "4f287f01652a8566530b1ab9fa84a3e15c8de491256c6f62018da003d0a34252";
constexpr const char* kLegacy = "6b86b734ce456ad573c0e8a5f90c144460abbd3de6e661677186d7703d9cf564";
constexpr const char* kPasted = "3e8fd2914710da105105ea8cfd8302d50f199c29bba9ebd8349e801e72637772";
constexpr const char* kNotes = "53f82581d5bbe349081b819c9670223ffff98b0fa2f3c149a17b85b3fc0efa90";
constexpr const char* kSecond = "a8e1702131c148608b29533fd8d11e2351b8a31c579419df765e544882007cf9";

// One hash input and its expected digest. prev is the hash of the row before, empty for the first
// row, and with_doc_name chooses between the current and the legacy form.
struct Vector {
  const char* name;
  const char* prev;
  int64_t pasted_words;
  int64_t pasted_chars;
  const char* place;
  bool with_doc_name;
  const char* hash;
};

// The order matters: the chain built by hand below takes the first four in turn, so the legacy row
// sits at offset 1 and the pasted row at offset 2.
const Vector kVectors[] = {
    {"current", "", 0, 0, "draft", true, kCurrent},     {"legacy", "", 0, 0, "draft", false, kLegacy},
    {"pasted", "", 2, 11, "draft", true, kPasted},      {"notes", "", 0, 0, "notes", true, kNotes},
    {"second", kCurrent, 0, 0, "draft", true, kSecond},
};

NewBurst burst_of(const Vector& v) {
  NewBurst b = sample();
  b.pasted_words = v.pasted_words;
  b.pasted_chars = v.pasted_chars;
  b.place = v.place;
  return b;
}

class WritingLog : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture object. A failed assertion here keeps the test body
  // from running with an unusable connection.
  void SetUp() override {
    auto c = db::open_project_db();
    ASSERT_TRUE(c.ok()) << c.error();
    conn_ = std::move(c).value();
    auto ids = db::ensure_system_folders(conn_);
    ASSERT_TRUE(ids.ok()) << ids.error();
    ids_ = *ids;
  }
  // The id doubles as the name, because ?1 is bound twice. The parent decides which system folder
  // the document falls under.
  void add_document(const std::string& id, const std::string& parent) {
    ASSERT_TRUE(conn_
                    .execute("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at) "
                             "VALUES (?1, ?2, ?1, 'scene', 0, 't', 't')",
                             id, parent)
                    .ok());
  }
  // Joins the rows with spaces. It reads text only, so counts have to be cast, and no rows looks
  // the same as one empty string.
  std::string column(const std::string& sql) {
    auto v = conn_.all<std::string>(sql);
    EXPECT_TRUE(v.ok()) << v.error();
    std::string out;
    for (const auto& s : *v) out += (out.empty() ? "" : " ") + s;
    return out;
  }
  // nullopt means that the chain holds; otherwise the value is the id of the first broken row. A
  // failed query becomes -1, which matches neither an intact chain nor a real row.
  std::optional<int64_t> verify() {
    auto r = verify_writing_events(conn_);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::optional<int64_t>(-1);
  }
  void run(const std::string& sql) { ASSERT_TRUE(conn_.execute_batch(sql).ok()) << conn_.last_error(); }

  db::Connection conn_;
  db::SystemFolderIds ids_;
};

TEST(WritingEventHash, MatchesDigestsOfTheListedBytes) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(writing_event_hash(v.prev, burst_of(v), "1.8.5", v.with_doc_name), v.hash);
  }
}

TEST_F(WritingLog, AppendsStoreTheVectorsAndVerifyAcceptsThem) {
  add_document("d1", ids_.draft);
  add_document("folder", ids_.notes);
  add_document("deep", "folder");
  // The argument's place is never used: the binder decides.
  NewBurst first = sample();
  // d1 lies under the draft folder, so "draft" is stored and hashed despite this value. Otherwise
  // the first row could not match kCurrent.
  first.place = "notes";
  ASSERT_TRUE(append_writing_event(conn_, first, "1.8.5").ok());
  ASSERT_TRUE(append_writing_event(conn_, sample(), "1.8.5").ok());
  // No document has this id, and the event is then placed in "draft".
  NewBurst pasted = sample("missing");
  pasted.pasted_words = 2;
  pasted.pasted_chars = 11;
  ASSERT_TRUE(append_writing_event(conn_, pasted, "1.8.5").ok());
  // "deep" sits in a folder inside the notes folder, so its place is found by climbing more than
  // one level.
  ASSERT_TRUE(append_writing_event(conn_, sample("deep"), "1.8.5").ok());
  EXPECT_EQ(column("SELECT place FROM writing_events ORDER BY id"), "draft draft draft notes");
  EXPECT_EQ(column("SELECT prev_hash FROM writing_events WHERE id = 1"), "");
  EXPECT_EQ(column("SELECT hash FROM writing_events WHERE id <= 2 ORDER BY id"), std::string(kCurrent) + " " + kSecond);
  EXPECT_EQ(column("SELECT app_version FROM writing_events WHERE id = 1"), "1.8.5");
  EXPECT_EQ(verify(), std::nullopt);

  // Rows kept in the legacy form (no doc_name) and in the stored vectors'
  // forms verify as one chain.
  run("DELETE FROM writing_events");
  std::string prev;
  for (const auto& v : kVectors) {
    // The "second" vector is tied to kCurrent as its predecessor and cannot follow another row.
    // The others are hashed again here against the running prev, so they form a chain of four.
    if (std::string(v.prev) != "") continue;
    NewBurst b = burst_of(v);
    const std::string hash = writing_event_hash(prev, b, "1.8.5", v.with_doc_name);
    // Written directly because appending stores the current form, and this chain needs a legacy
    // row too.
    ASSERT_TRUE(conn_
                    .execute("INSERT INTO writing_events (at, doc_id, doc_name, kind, words_added, words_removed, "
                             "chars_added, chars_removed, pasted_words, pasted_chars, app_version, prev_hash, hash, "
                             "place) VALUES (?1,?2,?3,?4,12,3,70,15,?5,?6,'1.8.5',?7,?8,?9)",
                             b.at, b.doc_id, b.doc_name, b.kind, b.pasted_words, b.pasted_chars, prev, hash, b.place)
                    .ok());
    prev = hash;
  }
  EXPECT_EQ(verify(), std::nullopt);
  // The legacy row's name is not covered; the current rows' names are.
  const std::string nth = "(SELECT id FROM writing_events ORDER BY id LIMIT 1 OFFSET ";
  run("UPDATE writing_events SET doc_name = 'Renamed' WHERE id = " + nth + "1)");
  EXPECT_EQ(verify(), std::nullopt);
  run("UPDATE writing_events SET doc_name = 'Renamed' WHERE id = " + nth + "2)");
  // The id is looked up by position: the earlier DELETE emptied the table without resetting its id
  // sequence, so these rows do not start at 1.
  auto third = conn_.one<int64_t>("SELECT id FROM writing_events ORDER BY id LIMIT 1 OFFSET 2");
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(verify(), *third);
}

// An "edit" whose four added and removed counts are zero is dropped, yet the call still succeeds;
// five pasted words do not save it. The kind is compared exactly, so "Edit" is stored, as is
// "rename".
TEST_F(WritingLog, AnEmptyEditIsDroppedWhateverItsPastedCounts) {
  NewBurst empty = sample();
  empty.words_added = empty.words_removed = empty.chars_added = empty.chars_removed = 0;
  empty.pasted_words = 5;
  ASSERT_TRUE(append_writing_event(conn_, empty, "1.8.5").ok());
  EXPECT_EQ(column("SELECT CAST(count(*) AS TEXT) FROM writing_events"), "0");
  for (const char* kind : {"Edit", "rename"}) {
    empty.kind = kind;
    ASSERT_TRUE(append_writing_event(conn_, empty, "1.8.5").ok());
  }
  EXPECT_EQ(column("SELECT kind FROM writing_events ORDER BY id"), "Edit rename");
}

TEST_F(WritingLog, VerifyNamesTheFirstBrokenRow) {
  EXPECT_EQ(verify(), std::nullopt);
  struct Case {
    const char* damage;
    std::optional<int64_t> broken;
  };
  // A changed field breaks its own row, but a deleted row shows up at its successor: without row
  // 2, row 3 names a previous hash that row 1 does not have. Stored hashes are compared with case,
  // so upper() breaks row 4.
  const Case cases[] = {
      {"", std::nullopt},
      {"UPDATE writing_events SET doc_name = 'Other' WHERE id = 2", 2},
      {"UPDATE writing_events SET pasted_chars = 1 WHERE id = 3", 3},
      {"DELETE FROM writing_events WHERE id = 2", 3},
      {"UPDATE writing_events SET hash = upper(hash) WHERE id = 4", 4},
      {"UPDATE writing_events SET place = 'research' WHERE id = 1", 1},
      // A row that cannot be read is not passed over.
      {"UPDATE writing_events SET words_added = 'many' WHERE id = 2", 2},
      {"UPDATE writing_events SET doc_id = CAST(x'ff' AS TEXT) WHERE id = 3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    // Clearing sqlite_sequence as well makes the ids start at 1 again, which the damage statements
    // rely on.
    run("DELETE FROM writing_events; DELETE FROM sqlite_sequence WHERE name = 'writing_events'");
    for (int i = 0; i < 4; ++i) {
      NewBurst b = sample();
      b.words_added = i + 1;
      ASSERT_TRUE(append_writing_event(conn_, b, "1.8.5").ok());
    }
    if (*c.damage) run(c.damage);
    EXPECT_EQ(verify(), c.broken);
  }
}

TEST_F(WritingLog, VerifyReportsALogThatCannotBeQueried) {
  run("DROP TABLE writing_events");
  // A failed query is an error carrying SQLite's message, so it cannot pass for an intact log.
  auto r = verify_writing_events(conn_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The writing history could not be read: no such table: writing_events");
}

TEST_F(WritingLog, ListingClampsAndFiltersByDay) {
  for (int i = 0; i < 3; ++i) {
    NewBurst b = sample();
    b.at = i == 2 ? "2024-03-06T09:00:00+01:00" : kAt;  // rows 1 and 2 share `at`
    ASSERT_TRUE(append_writing_event(conn_, b, "1.8.5").ok());
  }
  auto ids = [&](std::optional<std::string> date, int64_t limit, int64_t offset) {
    std::string out;
    for (const auto& b : list_writing_bursts(conn_, date, limit, offset))
      out += (out.empty() ? "" : " ") + std::to_string(b.id);
    return out;
  };
  // Newest first; rows 1 and 2 share a time, so the higher id leads.
  EXPECT_EQ(ids(std::nullopt, 10, 0), "3 2 1");
  // The limit is raised to at least 1, and below a negative offset counts as 0.
  EXPECT_EQ(ids(std::nullopt, 0, 0), "3");
  EXPECT_EQ(ids(std::nullopt, 10, -5), "3 2 1");
  EXPECT_EQ(ids(std::nullopt, 10, 1), "2 1");
  EXPECT_EQ(ids("2024-03-05", 10, 0), "2 1");
  // The date must be a whole day: an empty string does not mean "no filter", and "2024-03-0" does
  // not work as a prefix.
  EXPECT_EQ(ids("", 10, 0), "");
  EXPECT_EQ(ids("2024-03-0", 10, 0), "");
  // An unreadable row is left out; the others follow.
  run("UPDATE writing_events SET chars_added = 'x' WHERE id = 2");
  EXPECT_EQ(ids(std::nullopt, 10, 0), "3 1");
  // Adds 600 rows to the three above, so that the cap of 500 and not the table's size decides the
  // result. These rows carry no hashes, which the listing does not check.
  run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO writing_events (at, doc_id) SELECT 'x', 'd' FROM n");
  EXPECT_EQ(list_writing_bursts(conn_, std::nullopt, 10000, 0).size(), 500u);
  // Unlike the chain check, the listing answers a failed query with an empty list and no error.
  run("DROP TABLE writing_events");
  EXPECT_TRUE(list_writing_bursts(conn_, std::nullopt, 10, 0).empty());
}

}  // namespace
}  // namespace parvel::chronicle
