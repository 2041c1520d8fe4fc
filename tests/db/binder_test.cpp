/*
 * Checks how the tree of documents in one SQLite table is read, changed and repaired: inserting,
 * moving, converting, trashing, restoring and deleting. Each test starts from a fresh in-memory
 * database that holds the four system folders, plants rows directly, calls the function under test
 * and then reads parents and positions back with plain SQL. Rows are linked by parent_id alone, so
 * tests can also plant damaged trees with loops or missing parents and check that walks over them
 * end. Many expected values are strings of identifiers and positions, which show order and gaps at
 * once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

#include "db/write_refusals.hpp"
#include "db/clock.hpp"
#include "db/documents.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

// Planting rows with raw SQL keeps the starting state independent of the functions being tested,
// and allows gaps, shared positions and loops that a normal insert or move would not leave behind.
class BinderTest : public ::testing::Test {
 protected:
  // Also called by hand in the loop over the cycle cases, where it replaces the database. The
  // system folder identifiers are generated anew with it, so sys_ has to be refreshed in the same
  // step.
  void SetUp() override {
    conn_ = parvel::db::testing::open_memory();
    auto ids = ensure_system_folders(conn_);
    ASSERT_TRUE(ids.ok()) << ids.error();
    sys_ = *ids;
  }

  // Inserts a row directly (no shifting) under `parent` at `position`.
  void add(const std::string& id, const std::optional<std::string>& parent, int position,
           const std::string& type = "scene") {
    // The identifier doubles as the name. The parent need not exist, neither yet nor ever, which
    // is how loops and orphans are planted. The 't0' stamps let a test tell later whether a row
    // was rewritten.
    auto r = conn_.execute(
        "INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?1, ?3, ?4, 't0', 't0')",
        id, parent, type, position);
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // "A0 X1 B2" for the children of `parent` in position order.
  std::string children(const std::optional<std::string>& parent) {
    // The top level needs its own query because parent_id = NULL matches no row in SQL. Identifier
    // and position are run together, so c34 is c3 at position 4; rows sharing a position are
    // ordered by identifier.
    auto rows =
        parent ? conn_.all<std::string>(
                     "SELECT id || position FROM documents WHERE parent_id = ?1 ORDER BY position, id",
                     *parent)
               : conn_.all<std::string>(
                     "SELECT id || position FROM documents WHERE parent_id IS NULL "
                     "ORDER BY position, id");
    EXPECT_TRUE(rows.ok());
    std::string out;
    for (const auto& r : *rows) out += (out.empty() ? "" : " ") + r;
    return out;
  }

  // SQLite counts an updated row even if its values stay the same, so the difference reveals
  // needless rewrites that a look at the final positions would miss.
  int64_t changes_since(const std::function<void()>& f) {
    const int64_t before = sqlite3_total_changes64(conn_.raw());
    f();
    return sqlite3_total_changes64(conn_.raw()) - before;
  }

  // Two tests hand this connection to a second thread. They only wait on the future meanwhile and
  // touch the connection again after the result is in.
  Connection conn_;
  SystemFolderIds sys_;
};

// For insert_document, which makes room among the siblings, whereas the fixture's add leaves them
// where they are.
Document doc_with(const std::string& id, const std::optional<std::string>& parent, int pos) {
  Document d;
  d.id = id;
  d.parent_id = parent;
  d.name = id;
  d.doc_type = "scene";
  d.position = pos;
  d.created_at = d.updated_at = "t";
  return d;
}

}  // namespace

TEST_F(BinderTest, SystemFoldersAreMadeOnce) {
  auto names = conn_.all<std::string>(
      "SELECT name || ':' || position || ':' || doc_type || ':' || system_role FROM documents "
      "WHERE parent_id IS NULL ORDER BY position");
  EXPECT_EQ(*names, (std::vector<std::string>{"Draft:0:system_folder:draft",
                                              "Notes:1:system_folder:notes",
                                              "Research:2:system_folder:research",
                                              "Trash:3:system_folder:trash"}));
  // A second call finds the folders by their role and returns the same identifiers instead of
  // adding four more.
  auto again = ensure_system_folders(conn_);
  EXPECT_EQ(*again, sys_);
  // A lost Notes folder comes back at position 1, nothing else moves.
  ASSERT_TRUE(conn_.execute("UPDATE documents SET system_role = NULL, name = 'old' WHERE id = ?1",
                            sys_.notes)
                  .ok());
  auto fixed = ensure_system_folders(conn_);
  ASSERT_TRUE(fixed.ok());
  // The role, not the name or position, makes a row a system folder. The row stripped of it stays
  // at position 1 as an ordinary document, and the new Notes folder shares that position with it.
  EXPECT_NE(fixed->notes, sys_.notes);
  EXPECT_EQ(*conn_.one<int64_t>("SELECT position FROM documents WHERE id = ?1", fixed->notes), 1);
  EXPECT_EQ(*conn_.one<int64_t>("SELECT position FROM documents WHERE id = ?1", sys_.notes), 1);
  EXPECT_EQ(json::to_string(system_folder_ids_value(*fixed)).rfind("{\"draftId\":", 0), 0u);
}

TEST_F(BinderTest, DocumentRowsAndJson) {
  // Columns left out here come back as their defaults below. The name mixes a quote, a backslash,
  // a tab, a control character, a slash and a non-ASCII letter to try the escaping.
  ASSERT_TRUE(conn_.execute_batch(
                      "INSERT INTO documents (id, name, doc_type, created_at, updated_at) "
                      "VALUES ('n', 'N\"\\\t\x01/é', 'scene', 'c', 'u')")
                  .ok());
  auto d = load_document(conn_, "n");
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_TRUE(d->has_value());
  const Document& doc = **d;
  EXPECT_EQ(doc.synopsis, "");
  EXPECT_EQ(doc.linked_entry_ids, "[]");
  EXPECT_FALSE(doc.excluded_from_compile);
  EXPECT_EQ(document_to_json(doc),
            "{\"id\":\"n\",\"parent_id\":null,\"name\":\"N\\\"\\\\\\t\\u0001/\xC3\xA9\","
            "\"content\":\"\",\"doc_type\":\"scene\",\"position\":0,\"created_at\":\"c\","
            "\"updated_at\":\"u\",\"synopsis\":\"\",\"notes\":\"\",\"label_id\":null,"
            "\"status_id\":null,\"system_role\":null,\"original_parent_id\":null,"
            "\"original_position\":null,\"title_image_path\":null,\"show_heading\":true,"
            "\"file_path\":\"\",\"file_type\":\"\",\"mime_type\":\"\",\"folder_color\":null,"
            "\"source_url\":null,\"linked_entry_ids\":\"[]\",\"recovery_note\":null,"
            "\"excluded_from_compile\":false,\"is_book\":false,\"chapter_kind\":null}");
  // A missing row is a success without a value here, but an error when content is read. Callers of
  // the two have to check for absence differently.
  EXPECT_FALSE(load_document(conn_, "zz")->has_value());
  EXPECT_EQ(read_document_content(conn_, "zz").error(), "Query returned no rows");
  EXPECT_EQ(*read_document_title_image(conn_, "n"), "");
  // A position beyond 32 bits fails the whole list.
  ASSERT_TRUE(conn_.execute("UPDATE documents SET position = 2147483648 WHERE id = 'n'").ok());
  // 2147483648 is one more than a signed 32-bit integer can hold. The list fails as a whole
  // instead of skipping the row or wrapping its position.
  EXPECT_FALSE(load_all_documents(conn_).ok());
}

// Inserting at 2 moves c2 and c3 up to 3 and 4 and leaves c0 and c1 alone.
TEST_F(BinderTest, InsertShiftsLaterSiblings) {
  for (int i = 0; i < 4; ++i) add("c" + std::to_string(i), sys_.draft, i);
  Document d = doc_with("new", sys_.draft, 2);
  // These two fields are set only to show that an insert does not store them: the row read back
  // has the defaults.
  d.excluded_from_compile = true;
  d.folder_color = "#fff";
  ASSERT_TRUE(insert_document(conn_, d).ok());
  EXPECT_EQ(children(sys_.draft), "c00 c11 new2 c23 c34");
  auto back = load_document(conn_, "new");
  EXPECT_FALSE((*back)->excluded_from_compile);
  EXPECT_FALSE((*back)->folder_color.has_value());
  // Top level: nothing else moves.
  ASSERT_TRUE(insert_document(conn_, doc_with("top", std::nullopt, 0)).ok());
  EXPECT_EQ(*conn_.one<int64_t>("SELECT position FROM documents WHERE id = ?1", sys_.draft), 0);
}

// The gaps at 5 and 9 show that a move numbers the target's children afresh from 0, and closes the
// hole in the folder the document came from.
TEST_F(BinderTest, MoveTable) {
  add("A", sys_.draft, 0);
  add("B", sys_.draft, 1);
  add("C", sys_.draft, 5);
  add("D", sys_.draft, 9);
  add("X", sys_.notes, 0);
  add("Y", sys_.notes, 1);
  add("Z", sys_.notes, 2);
  // A keeps position 0 and is not rewritten.
  ASSERT_TRUE(conn_.execute("UPDATE documents SET name = 'keep' WHERE id = 'A'").ok());
  // B goes from 1 to 2, C from 5 to 3, D from 9 to 4, Y from 1 to 0 and Z from 2 to 1. With X
  // itself that makes six writes; a row already at its right position costs none.
  const int64_t written = changes_since([&] {
    ASSERT_TRUE(move_document_in_binder(conn_, "X", sys_.draft, 1).ok());
  });
  EXPECT_EQ(children(sys_.draft), "A0 X1 B2 C3 D4");
  EXPECT_EQ(children(sys_.notes), "Y0 Z1");
  EXPECT_EQ(written, 1 + 3 + 2);  // X, then B C D, then Y Z
  // An index past the end and a negative one both mean "last". The second round moves A when it is
  // already last and must give the same order.
  for (int index : {99, -1}) {
    ASSERT_TRUE(move_document_in_binder(conn_, "A", sys_.draft, index).ok());
    EXPECT_EQ(children(sys_.draft), "X0 B1 C2 D3 A4");
  }
}

TEST_F(BinderTest, MoveRules) {
  add("part", sys_.draft, 0, "part");
  add("chap", "part", 0, "chapter");
  add("scene", "chap", 0, "scene");
  add("scene2", "scene", 0, "scene");
  add("folder", sys_.draft, 1, "folder");
  add("sub", "folder", 0, "folder");
  add("grand", "sub", 0, "folder");
  struct Case {
    std::string id;
    std::optional<std::string> parent;
    std::string error;
  };
  // The descendant check covers any depth and any type, though its message says folder. Moving
  // part into chap breaks two rules, as chap is a chapter and lies inside part; the descendant
  // error is the one reported, so that check comes first.
  const Case refused[] = {
      {"folder", "folder", "Invalid parameter name: Cannot move a document into itself"},
      {"folder", "grand", "Invalid parameter name: Cannot move a folder into its own descendant"},
      {"scene", "scene2", "Invalid parameter name: Cannot move a folder into its own descendant"},
      {"part", "chap", "Invalid parameter name: Cannot move a folder into its own descendant"},
      {"folder", "nowhere", kFolderGone},
  };
  for (const auto& c : refused) {
    Status st = move_document_in_binder(conn_, c.id, c.parent, 0);
    ASSERT_FALSE(st.ok()) << c.id;
    EXPECT_EQ(st.error(), c.error) << c.id;
  }
  add("part2", sys_.draft, 2, "part");
  Status st = move_document_in_binder(conn_, "part2", "chap", 0);
  EXPECT_EQ(st.error(), "Invalid parameter name: Cannot move a Part directly inside a Chapter");
  // The ban covers just a Part directly inside a Chapter. The same part may go to the Trash or the
  // top level, and a chapter may stand inside another chapter.
  EXPECT_TRUE(move_document_in_binder(conn_, "part2", sys_.trash, 0).ok());
  EXPECT_TRUE(move_document_in_binder(conn_, "part2", std::nullopt, 0).ok());
  add("chap2", sys_.draft, 3, "chapter");
  EXPECT_TRUE(move_document_in_binder(conn_, "chap2", "chap", 0).ok());
}

TEST_F(BinderTest, MoveEndsOnDamagedLinks) {
  // P and Q point at each other; moving into Q must end and not lose X.
  add("P", "Q", 0);
  add("Q", "P", 0);
  add("X", sys_.draft, 0);
  // Runs on a second thread so that the test can demand an answer within five seconds from a walk
  // that has to notice the loop of P and Q.
  auto done = std::async(std::launch::async, [&] { return move_document_in_binder(conn_, "X", "Q", 0); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get().ok());
}

TEST_F(BinderTest, ConvertTable) {
  add("f", sys_.draft, 0, "folder");
  add("c", sys_.draft, 1, "chapter");
  add("in", "c", 0, "scene");
  add("s", sys_.draft, 2, "scene");
  ASSERT_TRUE(conn_.execute("UPDATE documents SET chapter_kind = 'prologue' WHERE id = 'c'").ok());
  struct Case {
    std::string id;
    std::string type;
    std::string error;  // empty: accepted
  };
  // The cases share one database and run in order. The two refusals for f have to leave it a
  // folder, or the later conversion to part would not start from one. Asking for folder again is
  // refused too, unlike chapter to chapter below.
  const Case cases[] = {
      {sys_.trash, "folder", "Invalid parameter name: The Draft, Research, Notes and Trash folders can't be converted"},
      {"f", "scene", "Invalid parameter name: A folder can be converted to a Part or a Chapter"},
      {"f", "folder", "Invalid parameter name: A folder can be converted to a Part or a Chapter"},
      {"in", "part", "Invalid parameter name: Cannot convert to Part while nested directly inside a Chapter"},
      {"s", "folder", ""},
      {"f", "part", ""},
      {"zz", "scene", "Query returned no rows"},
  };
  for (const auto& c : cases) {
    Status st = convert_document_type(conn_, c.id, c.type);
    if (c.error.empty())
      EXPECT_TRUE(st.ok()) << c.id << ": " << st.error();
    else
      EXPECT_EQ(st.ok() ? "" : st.error(), c.error) << c.id;
  }
  // Same kind: nothing changes; another kind clears the chapter kind.
  ASSERT_TRUE(convert_document_type(conn_, "c", "chapter").ok());
  // Joining both columns checks two things at once: the kind is kept, and the 't0' stamp shows
  // that the row was not written.
  EXPECT_EQ(*conn_.one<std::string>("SELECT chapter_kind || updated_at FROM documents WHERE id='c'"),
            "prologuet0");
  ASSERT_TRUE(convert_document_type(conn_, "c", "scene").ok());
  // quote() turns a null into the text NULL, so it can be read as a string and told apart from an
  // empty kind.
  EXPECT_EQ(*conn_.one<std::string>("SELECT quote(chapter_kind) FROM documents WHERE id='c'"),
            "NULL");
}

TEST_F(BinderTest, TrashAndRestore) {
  for (int i = 0; i < 4; ++i) add("c" + std::to_string(i), sys_.draft, i);
  ASSERT_TRUE(move_document_to_trash(conn_, "c2", sys_.trash).ok());
  // Trashing leaves a gap: c3 keeps 3, so the slot at 2 is still free for a restore.
  EXPECT_EQ(children(sys_.draft), "c00 c11 c33");
  // Yields 1 only if all four conditions hold. The old parent and position are remembered in
  // columns of their own, as parent_id now names the Trash.
  EXPECT_EQ(*conn_.one<int64_t>(
                "SELECT parent_id = ?1 AND original_parent_id = ?2 AND original_position = 2 "
                "AND position = 2 FROM documents WHERE id = 'c2'",
                sys_.trash, sys_.draft),
            1);
  // Slot free: back at 2, later siblings shift.
  ASSERT_TRUE(restore_document_from_trash(conn_, "c2", sys_.trash).ok());
  EXPECT_EQ(children(sys_.draft), "c00 c11 c22 c34");
  EXPECT_EQ(*conn_.one<std::string>("SELECT quote(original_parent_id) || quote(original_position) "
                                    "FROM documents WHERE id = 'c2'"),
            "NULLNULL");
  // Slot taken: right after the sibling that took it.
  ASSERT_TRUE(move_document_to_trash(conn_, "c1", sys_.trash).ok());
  add("n", sys_.draft, 1);
  ASSERT_TRUE(restore_document_from_trash(conn_, "c1", sys_.trash).ok());
  // Before this restore the children are c0 at 0, n at 1, c2 at 2 and c3 at 4. c1 finds 1 taken
  // and goes to 2, and c2 and c3 each move up by one, which keeps the gap between them.
  EXPECT_EQ(children(sys_.draft), "c00 n1 c12 c23 c35");
}

TEST_F(BinderTest, RestoringInsideATrashedFolderRestoresTheFolder) {
  add("F", sys_.draft, 0, "folder");
  add("S", "F", 0);
  add("T", "F", 1);
  ASSERT_TRUE(move_document_to_trash(conn_, "F", sys_.trash).ok());
  // S was never trashed itself and has no remembered place; it is in the Trash only through F. The
  // restore therefore acts on F, and S keeps its position inside it.
  ASSERT_TRUE(restore_document_from_trash(conn_, "S", sys_.trash).ok());
  EXPECT_EQ(children(sys_.draft), "F0");
  EXPECT_EQ(children(std::string("F")), "S0 T1");
  // Trash F, then its child T separately: restoring T restores F too.
  ASSERT_TRUE(move_document_to_trash(conn_, "F", sys_.trash).ok());
  // T now stands directly in the Trash and remembers F, which is trashed as well. Putting T back
  // under F alone would leave it in the Trash, so F has to return too.
  ASSERT_TRUE(move_document_to_trash(conn_, "T", sys_.trash).ok());
  ASSERT_TRUE(restore_document_from_trash(conn_, "T", sys_.trash).ok());
  EXPECT_EQ(children(sys_.draft), "F0");
  EXPECT_EQ(children(std::string("F")), "S0 T1");
  // A plain move into the Trash is not restored.
  ASSERT_TRUE(move_document_in_binder(conn_, "S", sys_.trash, 0).ok());
  // A plain move remembers no old place, so there is nowhere to go back to. The call still
  // succeeds and changes nothing about the parent.
  ASSERT_TRUE(restore_document_from_trash(conn_, "S", sys_.trash).ok());
  EXPECT_EQ(*query_parent_id(conn_, "S"), sys_.trash);
}

TEST_F(BinderTest, RestoreRefusesToCloseACycle) {
  add("P", sys_.draft, 0, "folder");
  add("T", "P", 0, "folder");
  ASSERT_TRUE(move_document_to_trash(conn_, "T", sys_.trash).ok());
  // T remembers P as its old parent, and P now lies inside T. Restoring T under P would make each
  // the other's ancestor and cut both off from the root.
  ASSERT_TRUE(move_document_in_binder(conn_, "P", "T", 0).ok());
  auto done = std::async(std::launch::async,
                         [&] { return restore_document_from_trash(conn_, "T", sys_.trash); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  Status st = done.get();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Invalid parameter name: Cannot restore a document into its own descendant");
  EXPECT_EQ(*query_parent_id(conn_, "T"), sys_.trash);
  // Later moves and deletions still end.
  EXPECT_TRUE(move_document_in_binder(conn_, "P", sys_.draft, 0).ok());
  EXPECT_TRUE(delete_child_documents(conn_, sys_.trash).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE id IN ('T')"), 0);
}

TEST_F(BinderTest, RestoreToAMissingParentStaysInTheTrash) {
  add("F", sys_.draft, 0, "folder");
  add("S", "F", 0);
  ASSERT_TRUE(move_document_to_trash(conn_, "S", sys_.trash).ok());
  // S survives this because it hangs under the Trash and no longer under F, but its remembered
  // parent is now gone. The failed restore must leave S where it can still be found.
  ASSERT_TRUE(delete_document_tree(conn_, "F").ok());
  Status st = restore_document_from_trash(conn_, "S", sys_.trash);
  EXPECT_EQ(st.error(), "Query returned no rows");
  EXPECT_EQ(*query_parent_id(conn_, "S"), sys_.trash);
}

TEST_F(BinderTest, SystemFoldersCannotBeTrashedOrDeleted) {
  EXPECT_EQ(move_document_to_trash(conn_, sys_.trash, sys_.trash).error(),
            "Invalid parameter name: The Draft, Research, Notes and Trash folders can't be moved to the Trash");
  EXPECT_EQ(delete_document_tree(conn_, sys_.notes).error(),
            "Invalid parameter name: The Draft, Research, Notes and Trash folders can't be deleted");
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE system_role IS NOT NULL"), 4);
}

TEST_F(BinderTest, DeleteSubtreeAndEmptyTrash) {
  add("F", sys_.draft, 0, "folder");
  add("S", "F", 0);
  add("G", "S", 0);
  // The linked rows hang at different depths, the event on G and the comment on S, so the cleanup
  // has to reach below the document named in the call.
  ASSERT_TRUE(conn_.execute_batch(
                      "INSERT INTO timeline_events (id, title, document_id, created_at, updated_at) "
                      "VALUES ('e', 'E', 'G', 't', 't');"
                      "INSERT INTO comments (id, document_id, anchor_id, created_at) VALUES "
                      "('c', 'S', 'a', 't');"
                      "INSERT INTO document_stats VALUES ('S', 3, 3);")
                  .ok());
  ASSERT_TRUE(delete_document_tree(conn_, "F").ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE id IN ('F','S','G')"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM timeline_events"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM comments"), 0);
  // The statistics row for S stays: unlike events and comments, it is not removed along with its
  // document.
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM document_stats"), 1);
  // Deleting an unknown identifier succeeds, whereas renaming or converting one is an error.
  EXPECT_TRUE(delete_document_tree(conn_, "missing").ok());
  for (const char* t : {"t1", "t2", "t3"}) {
    add(t, sys_.draft, 0);
    add(std::string(t) + "k", t, 0);
    ASSERT_TRUE(move_document_to_trash(conn_, t, sys_.trash).ok());
  }
  ASSERT_TRUE(delete_child_documents(conn_, sys_.trash).ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE parent_id = ?1", sys_.trash), 0);
  // The four left are the system folders. The count by parent above can't show whether the
  // children t1k to t3k went too; this one does.
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents"), 4);
  // A loop of damaged links is deleted without walking forever.
  add("L1", "L2", 0);
  add("L2", "L1", 0);
  ASSERT_TRUE(delete_document_tree(conn_, "L1").ok());
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM documents WHERE id LIKE 'L%'"), 0);
}

TEST_F(BinderTest, RepairParentCycles) {
  add("x", sys_.draft, 4);
  add("A", "B", 0);
  add("B", "A", 0);
  add("orphan", "nobody", 0);
  auto n = repair_parent_cycles(conn_, sys_.draft);
  ASSERT_TRUE(n.ok()) << n.error();
  // The result counts loops, not rows: A and B form one.
  EXPECT_EQ(*n, 1);
  auto moved = conn_.all<std::string>(
      "SELECT id || position FROM documents WHERE parent_id = ?1 AND id IN ('A','B')", sys_.draft);
  ASSERT_EQ(moved->size(), 1u);
  // Dropping the one-letter identifier leaves the position. The moved row comes after x, which
  // stands at 4, so it gets 5. Which of the two moves is left open here and settled in the next
  // test.
  EXPECT_EQ((*moved)[0].substr(1), "5");
  // A parent that doesn't exist is no loop, so the orphan is not touched.
  EXPECT_EQ(*query_parent_id(conn_, "orphan"), "nobody");
}

// Every cycle is broken once, at its row of the smallest identifier,
// wherever it stands: a row
// that names itself, a loop at the foot of 30,000 nested folders, rows that
// lead into a loop without being on it; a tree as deep is left alone.
TEST_F(BinderTest, RepairParentCyclesBreaksEachCycleOnceAtAnyDepth) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string moved;  // the rows moved into the draft folder, in order
  };
  // Nests f0 under the given top, f1 under f0 and so on, leaving the last folder as the deepest.
  // At 30,000 levels, a repair that recursed once per level could run out of stack.
  auto chain = [this](int depth, const std::optional<std::string>& top) {
    std::optional<std::string> parent = top;
    for (int i = 0; i < depth; ++i) {
      add("f" + std::to_string(i), parent, 0, "folder");
      parent = "f" + std::to_string(i);
    }
  };
  const std::vector<Case> cases = {
      {"a row that names itself", [this] { add("S", "S", 0); }, "S"},
      {"a loop of three and a row leading into it",
       [this] {
         // C1, C2 and C3 close the loop, and the row called in merely points at C2. Once C1 is
         // moved, the others hang under it, so in needs no move of its own.
         add("in", "C2", 0);
         add("C1", "C3", 0);
         add("C2", "C1", 0);
         add("C3", "C2", 0);
       },
       "C1"},
      {"two loops", [this] {
         add("P", "Q", 0);
         add("R", "R", 0);
         add("Q", "P", 0);
       },
       "P R"},
      {"30,000 nested folders", [this, chain] { chain(30000, sys_.draft); }, ""},
      {"30,000 nested folders over a loop",
       [this, chain] {
         // The parent named here is created by the next step. With f0 under top and top under
         // f29999, all 30,001 rows form one loop, and f0 sorts first among them.
         add("top", "f29999", 0, "folder");
         chain(30000, std::string("top"));
       },
       "f0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh database for each case, since both deep cases use the identifiers f0 to f29999.
    SetUp();
    k.make();
    // Taken before the repair, so that rows at this position or later are the ones it moved. In
    // the deep tree without a loop, f0 already stands in the draft folder at 0; the mark is then 1
    // and f0 isn't mistaken for a moved row. An empty folder gives 0.
    const int64_t next = *conn_.count("SELECT COALESCE(MAX(position), -1) + 1 FROM documents WHERE parent_id = ?1",
                                      sys_.draft);
    auto n = repair_parent_cycles(conn_, sys_.draft);
    ASSERT_TRUE(n.ok()) << n.error();
    auto moved = conn_.all<std::string>(
        "SELECT id FROM documents WHERE parent_id = ?1 AND position >= ?2 ORDER BY position", sys_.draft, next);
    std::string got;
    for (const std::string& id : *moved) got += (got.empty() ? "" : " ") + id;
    EXPECT_EQ(got, k.moved);
    // Counts the names in the expected string: spaces plus one if it isn't empty, so "P R" gives 2
    // and "" gives 0.
    EXPECT_EQ(*n, static_cast<int64_t>(std::count(k.moved.begin(), k.moved.end(), ' ') + !k.moved.empty()));
    // Nothing is left on a cycle.
    EXPECT_EQ(*repair_parent_cycles(conn_, sys_.draft), 0);
  }
}

TEST_F(BinderTest, TreeQueries) {
  add("ch", sys_.notes, 0, "chapter");
  add("sc", "ch", 0);
  EXPECT_EQ(find_document_root_role(conn_, "sc"), "notes");
  EXPECT_EQ(find_document_root_role(conn_, sys_.draft), "draft");
  // Draft is the answer for an unknown identifier, and also for a top-level document that has no
  // role.
  EXPECT_EQ(find_document_root_role(conn_, "unknown"), "draft");
  add("p", std::nullopt, 9);
  EXPECT_EQ(find_document_root_role(conn_, "p"), "draft");

  add("k0", "box", 0);
  add("k2", "box", 2);
  add("k7", "box", 7);
  // Turns an index among the children into a stored position. Index 1 is k2 at 2; index 3 is past
  // the end and gives 7 + 1 = 8; a negative index, or a parent without children, gives 0.
  EXPECT_EQ(*load_child_positions(conn_, "box", 1), 2);
  EXPECT_EQ(*load_child_positions(conn_, "box", 3), 8);
  EXPECT_EQ(*load_child_positions(conn_, "box", -4), 0);
  EXPECT_EQ(*load_child_positions(conn_, "empty", 5), 0);
  EXPECT_EQ(*count_child_documents(conn_, "box"), 3);
  EXPECT_TRUE(*is_within_subtree(conn_, "sc", sys_.notes));
  EXPECT_FALSE(*is_within_subtree(conn_, "sc", sys_.draft));

  std::vector<TreeRow> rows = {{"a", "a", "scene", std::string("p"), 2},
                               {"b", "b", "scene", std::string("p"), 1},
                               {"c", "c", "scene", std::nullopt, 0},
                               {"d", "d", "scene", std::string("p"), 1}};
  auto kids = select_child_rows(rows, "p");
  ASSERT_EQ(kids.size(), 3u);
  // b and d share position 1 and keep their order, a follows at 2, and c has no parent and is left
  // out.
  EXPECT_EQ(kids[0]->id + kids[1]->id + kids[2]->id, "bda");
}

TEST_F(BinderTest, FieldUpdatesWriteOnlyChanges) {
  add("d", sys_.draft, 0);
  // 1700000000 seconds after the Unix epoch is 2023-11-14 22:13:20 UTC, so the stamp of a real
  // change can be compared exactly.
  parvel::db::ScopedFakeTime clock(SysTime(std::chrono::seconds(1700000000)));
  auto updated = [&] { return *conn_.one<std::string>("SELECT updated_at FROM documents WHERE id='d'"); };
  ASSERT_TRUE(write_document_name(conn_, "d", "d").ok());
  EXPECT_EQ(updated(), "t0");
  ASSERT_TRUE(write_document_name(conn_, "d", "D").ok());
  EXPECT_EQ(updated(), "2023-11-14T22:13:20+00:00");
  // Plants a stamp that no real write would produce; if it is still there after a call, the row
  // was not written.
  ASSERT_TRUE(conn_.execute("UPDATE documents SET updated_at = 't1'").ok());
  ASSERT_TRUE(write_document_show_heading(conn_, "d", true).ok());
  EXPECT_EQ(updated(), "t1");
  ASSERT_TRUE(write_document_title_image(conn_, "d", std::nullopt).ok());
  EXPECT_EQ(updated(), "t1");
  // An empty path differs from none for the writer, so this counts as a change, even though
  // reading the image path of a row without one gives "" as well.
  ASSERT_TRUE(write_document_title_image(conn_, "d", std::string("")).ok());
  EXPECT_NE(updated(), "t1");
  ASSERT_TRUE(conn_.execute("UPDATE documents SET updated_at = 't1'").ok());
  ASSERT_TRUE(write_document_meta(conn_, "d", "", "", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(updated(), "t1");
  // The label must exist in its own table, and SQLite's foreign key error is passed on unchanged.
  auto bad = write_document_meta(conn_, "d", "", "", std::string("no-label"), std::nullopt);
  EXPECT_EQ(bad.error(), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(write_document_name(conn_, "nobody", "x").ok());
  const std::string content = R"({"type":"doc","content":[]})";
  ASSERT_TRUE(write_document_content(conn_, "d", content).ok());
  ASSERT_TRUE(conn_.execute("UPDATE documents SET updated_at = 't2'").ok());
  // Saving the same content again leaves 't2' in place, so a repeated save does not make the
  // document look edited.
  ASSERT_TRUE(write_document_content(conn_, "d", content).ok());
  EXPECT_EQ(updated(), "t2");
}
