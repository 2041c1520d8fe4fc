// The binder commands through parvel-invoke, one request at a time as the
// interface sends them: structure, fields, binder state, content saves with
// the day's progress, duplication and the safe snapshot restore.
#include <algorithm>
#include <map>
#include <regex>

#include "../support/shell_output.hpp"
#include "bodies_invoke.hpp"
#include "binder_session.hpp"

namespace fs = std::filesystem;
using parvel::json::Value;

namespace {


std::string shell_out(const std::string& command) { return parvel::test_support::shell_output(command); }

// A null pointer, a value of another kind and an empty string all read as "". The text is returned
// as a copy, so it may be taken from a temporary answer such as s().ok(...).find("id").
std::string text_of(const Value* v) { return v && v->is_string() ? v->as_string() : ""; }
// A missing field gives -999, a number no test here expects, so it fails the comparison where a
// default of 0 could pass by accident.
int64_t int_of(const Value* v) {
  int64_t i = -999;
  if (v) v->get_i64(i);
  return i;
}

// Holds a running program with a project made for the test, and the ids of the project's system
// folders. Requests go through s(), while sql() and edit_by_hand() reach the project file from
// outside. Ids are stored in the file, so those kept in the members stay usable after a reopen.
class BinderSession : public InvokeFixture {
 protected:
  // The base set-up comes first, before the session is started and before dir_ is used for the new
  // project's place.
  void SetUp() override {
    InvokeFixture::SetUp();
    session_ = std::make_unique<InvokeSession>();
    Value made = s().ok("create_project", "{\"name\":\"Book\",\"parentDir\":" + q((dir_ / "books").string()) + "}");
    db_ = text_of(made.find("dbPath"));
    draft_ = text_of(made.find("draftId"));
    notes_ = text_of(made.find("notesId"));
    trash_ = text_of(made.find("trashId"));
    // If the project could not be made, the ids read as "". A fatal failure in SetUp keeps the
    // test body from running with them.
    ASSERT_FALSE(draft_.empty());
    // The new book's Draft holds its starter pages; the tests work in a
    // folder of their own below it.
    root_ = make(draft_, "Book", "folder");
  }
  // The program is ended before the base cleans up, the reverse of the order in SetUp.
  void TearDown() override {
    session_.reset();
    InvokeFixture::TearDown();
  }
  // Between session_.reset() and reopen() there is no session, so this must not be called then. A
  // reference kept from before a reopen is no longer valid either.
  InvokeSession& s() { return *session_; }

  // Reopens the project in a new process (after changes made by hand).
  void reopen() {
    // Assigning a new session directly would start the second process while the first still ran,
    // because the old object is destroyed only after the new one is built. The reset ends the old
    // one first.
    session_.reset();
    session_ = std::make_unique<InvokeSession>(std::vector<std::string>{db_});
  }
  // Runs SQL on the project file as another program would.
  std::string sql(const std::string& statement) {
    // The statement goes through a file, so its quotes need no escaping for the shell. The unnamed
    // stream is closed at the end of this line, before sqlite3 reads the file.
    std::ofstream(dir_ / "stmt.sql") << statement << ";\n";
    return shell_out("sqlite3 '" + db_ + "' < '" + (dir_ / "stmt.sql").string() + "'");
  }

  // Writes the book as another program would, while the book is closed (a
  // book open in the program refuses to save after another program wrote
  // it), then opens it again.
  std::string edit_by_hand(const std::string& statement) {
    // The closing reset belongs before the write, and the answer is kept because reopen() has none
    // of its own. Each call costs a restart of the program.
    session_.reset();
    std::string out = sql(statement);
    reopen();
    return out;
  }

  // Makes a document and answers its id.
  std::string make(const std::string& parent, const std::string& name, const std::string& type = "scene",
                   int position = 999) {
    // The default position 999 lies past the end of the folders used here, so a document made
    // without a position is appended after the last child.
    Value d = s().ok("create_document", "{\"parentId\":" + q(parent) + ",\"name\":" + q(name) + ",\"docType\":" +
                                            q(type) + ",\"position\":" + std::to_string(position) + "}");
    return text_of(d.find("id"));
  }
  std::map<std::string, Value> all() {
    // The map is ordered by id, so walking it says nothing about binder order; children() sorts by
    // position for that. An answer that is not a list gives an empty map.
    std::map<std::string, Value> out;
    Value list = s().ok("get_all_documents");
    if (list.is_array())
      for (const auto& d : list.as_array()) out[text_of(d.find("id"))] = d;
    return out;
  }
  // "A0 B1 C2": names and positions of a parent's children in position order.
  std::string children(const std::string& parent) {
    // Position comes first in the pair, so rows sort by it, and equal positions are ordered by
    // name. The stored number is printed as it is, which makes gaps visible: "A0 B1 C3" means that
    // no child stands at 2.
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const auto& [id, d] : all())
      if (text_of(d.find("parent_id")) == parent) rows.emplace_back(int_of(d.find("position")), text_of(d.find("name")));
    std::stable_sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& [pos, name] : rows) out += (out.empty() ? "" : " ") + name + std::to_string(pos);
    return out;
  }
  // Answers the field as JSON text, so a string comes with its quotes and has to be compared with
  // q(...) or an escaped literal, and an unset field reads null. The two words in angle brackets
  // tell a missing document from a missing key.
  std::string field(const std::string& id, const std::string& key) {
    auto docs = all();
    auto it = docs.find(id);
    if (it == docs.end()) return "<missing>";
    const Value* v = it->second.find(key);
    if (!v) return "<absent>";
    return parvel::json::to_string(*v);
  }

  std::unique_ptr<InvokeSession> session_;
  std::string db_, draft_, notes_, trash_, root_;
};

}  // namespace

TEST_F(BinderSession, SystemFolderIdsAndANewTrashAfterItWasDeletedByHand) {
  Value ids = s().ok("get_system_folder_ids");
  ASSERT_TRUE(ids.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : ids.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"draftId", "notesId", "researchId", "trashId"}));
  EXPECT_EQ(text_of(ids.find("draftId")), draft_);
  EXPECT_EQ(text_of(ids.find("trashId")), trash_);
  // The program is closed for the whole time the Trash row is being removed, and the project is
  // opened again before the ids are asked for.
  session_.reset();
  sql("DELETE FROM documents WHERE system_role='trash'");
  reopen();
  Value again = s().ok("get_system_folder_ids");
  const std::string new_trash = text_of(again.find("trashId"));
  // A replacement Trash gets an id of its own; the Draft must keep its id, because the book's
  // documents hang below it.
  EXPECT_NE(new_trash, trash_);
  EXPECT_EQ(new_trash.size(), 36u);
  EXPECT_EQ(text_of(again.find("draftId")), draft_);
}

TEST_F(BinderSession, CreateResolvesTheIndexAmongTheParentsChildren) {
  const std::string parent = make(root_, "P", "folder");
  sql("SELECT 1");  // the file is readable while the program holds it
  // The index picks a place among the children, not a position number. Index 2 takes over c's
  // position 5 and pushes c to 6; -4 counts as 0 and shifts all three; 3 and 99 lie past the end
  // and get the last position plus one, 6. Gaps are kept.
  struct Case {
    int index;
    std::string after;
  };
  // Children at 0, 1, 5 before each creation.
  const Case cases[] = {{3, "a0 b1 c5 N6"}, {2, "a0 b1 N5 c6"}, {-4, "N0 a1 b2 c6"}, {99, "a0 b1 c5 N6"}};
  for (const auto& c : cases) {
    const std::string p = make(root_, "P" + std::to_string(c.index), "folder");
    // The gap between 1 and 5 has to be written by hand, since appending through the program
    // numbers children one after another. Ids are built from the parent's id and the name, which
    // keeps them distinct over the four parents.
    for (auto [name, pos] : {std::pair{"a", 0}, {"b", 1}, {"c", 5}})
      edit_by_hand("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at) "
                   "VALUES ('" + p + name + "', '" + p + "', '" + name + "', 'scene', " + std::to_string(pos) +
                   ", 't', 't')");
    make(p, "N", "scene", c.index);
    EXPECT_EQ(children(p), c.after) << "index " << c.index;
  }
  // In an empty folder any place past the end is the first one, so index 7 becomes position 0.
  make(parent, "only", "scene", 7);
  EXPECT_EQ(children(parent), "only0");
  // Without a parent the value is the position, and nothing shifts.
  const std::string top = text_of(
      s().ok("create_document", "{\"name\":\"Top\",\"docType\":\"folder\",\"position\":7}").find("id"));
  EXPECT_EQ(field(top, "position"), "7");
  EXPECT_EQ(field(top, "parent_id"), "null");
  EXPECT_EQ(field(draft_, "position"), "0");
  // A new document's fields.
  Value d = s().ok("create_document", "{\"parentId\":null,\"name\":\"X\",\"docType\":\"odd\",\"position\":-1}");
  EXPECT_EQ(text_of(d.find("content")), "");
  // The type word is stored as sent, even when it is not one of the types used elsewhere.
  EXPECT_EQ(text_of(d.find("doc_type")), "odd");
  EXPECT_EQ(text_of(d.find("linked_entry_ids")), "[]");
  EXPECT_EQ(text_of(d.find("created_at")), text_of(d.find("updated_at")));
  EXPECT_TRUE(d.find("show_heading")->as_bool());
  // At the top level -1 is kept as a position, whereas below a parent the negative index -4 was
  // taken as the first place.
  EXPECT_EQ(int_of(d.find("position")), -1);
  // A fraction, a number one above the largest signed 32-bit integer, and a string. Finding the
  // prefix at offset 0 means that the message starts with it; the rest of the text is left open.
  for (const char* bad : {"2.5", "2147483648", "\"1\""})
    EXPECT_EQ(s().err("create_document", std::string("{\"name\":\"X\",\"docType\":\"scene\",\"position\":") + bad + "}")
                  .rfind("invalid args `position` for command `create_document`: ", 0),
              0u)
        << bad;
}

TEST_F(BinderSession, SpecialPagesTakeTheirKindsStarter) {
  struct Case {
    std::string kind, name, content;
  };
  const Case cases[] = {
      {"epigraph", "Epigraph",
       "{\"type\":\"doc\",\"content\":[{\"type\":\"blockquote\",\"content\":[{\"type\":\"paragraph\",\"content\":[{"
       "\"type\":\"text\",\"text\":\"The quote goes here.\"}]}]},{\"type\":\"attributionBlock\",\"content\":[{"
       "\"type\":\"text\",\"text\":\"\xE2\x80\x94 Source\"}]}]}"},
      {"Glossary", "Special Page", "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\"}]}"},
      {"toc", "Table of Contents", "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\"}]}"},
  };
  for (const auto& c : cases) {
    // Each page is created at index 0, so a later one lands in front of the earlier ones; the
    // order checked at the end is the reverse of this table.
    Value d = s().ok("create_special_page", "{\"parentId\":" + q(root_) + ",\"docType\":" + q(c.kind) + ",\"position\":0}");
    EXPECT_EQ(text_of(d.find("name")), c.name);
    // The kind is kept as sent. "Glossary" matches no known kind here, so it gets the general name
    // and a single empty paragraph, yet its type stays "Glossary".
    EXPECT_EQ(text_of(d.find("doc_type")), c.kind);
    auto content = parvel::json::parse(text_of(d.find("content")));
    ASSERT_TRUE(content.ok()) << c.kind;
    // Both sides are parsed before the comparison, so differences in white space do not matter.
    // The next check is stricter: the stored text must be exactly the text in the answer.
    EXPECT_EQ(*content, *parvel::json::parse(c.content)) << c.kind;
    EXPECT_EQ(s().ok("get_document_content", "{\"id\":" + q(text_of(d.find("id"))) + "}"), Value(text_of(d.find("content"))));
  }
  Value club = s().ok("create_special_page", "{\"parentId\":" + q(root_) + ",\"docType\":\"book_club\",\"position\":9}");
  auto content = parvel::json::parse(text_of(club.find("content")));
  ASSERT_TRUE(content.ok());
  // The at(0) calls throw when the array is empty, so a missing list fails the test where plain
  // indexing would be undefined.
  const Value& list = content->find("content")->as_array().at(0);
  EXPECT_EQ(text_of(list.find("type")), "orderedList");
  // Each question sits three levels down: the list item holds a paragraph, and the paragraph holds
  // the text node.
  std::vector<std::string> questions;
  for (const auto& item : list.find("content")->as_array())
    questions.push_back(text_of(item.find("content")->as_array().at(0).find("content")->as_array().at(0).find("text")));
  EXPECT_EQ(questions, (std::vector<std::string>{"Discussion question one?", "Discussion question two?",
                                                 "Discussion question three?"}));
  // Each index 0 takes the first child's position and shifts the rest; 9 is
  // past the end.
  EXPECT_EQ(children(root_), "Table of Contents0 Special Page1 Epigraph2 Book Club Questions3");
  // The key parentId is required here, while create_document accepts a request without it and
  // makes a top-level document.
  EXPECT_EQ(s().err("create_special_page", "{\"docType\":\"toc\",\"position\":0}"),
            "invalid args `parentId` for command `create_special_page`: command create_special_page missing required "
            "key parentId");
}

TEST_F(BinderSession, MovesFollowTheBinderRulesAndRenumber) {
  const std::string part = make(root_, "Part", "part");
  const std::string chap = make(part, "Chap", "chapter");
  const std::string folder = make(root_, "F", "folder");
  const std::string sub = make(folder, "Sub", "folder");
  const std::string loose = make(root_, "Loose", "part");
  // Kept for comparison after the refused moves, to show that a refusal leaves names, order and
  // positions in this folder untouched.
  const std::string before = children(root_);
  struct Refusal {
    std::string id, parent, error;
  };
  // The first two would make a folder its own ancestor and cut it off from the book. In the third,
  // Loose is a Part and Chap a Chapter; the last names a parent that does not exist.
  const Refusal refusals[] = {
      {folder, folder, "Invalid parameter name: Cannot move a document into itself"},
      {folder, sub, "Invalid parameter name: Cannot move a folder into its own descendant"},
      {loose, chap, "Invalid parameter name: Cannot move a Part directly inside a Chapter"},
      {folder, "nowhere",
       "The folder this was to go into no longer exists (it may have been deleted in another window), so the change "
       "was not saved."},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(s().err("move_document", "{\"id\":" + q(r.id) + ",\"parentId\":" + q(r.parent) + ",\"position\":0}"),
              r.error);
  EXPECT_EQ(children(root_), before);

  // Index 1 among siblings at 0, 4, 9.
  const std::string target = make(notes_, "T", "folder");
  for (auto [name, pos] : {std::pair{"a", 0}, {"b", 4}, {"c", 9}})
    edit_by_hand("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at) VALUES ('" +
        std::string(name) + "', '" + target + "', '" + name + "', 'scene', " + std::to_string(pos) + ", 't', 't')");
  const std::string stamp = field(loose, "updated_at");
  // A move renumbers the whole target folder from 0, so positions 0, 4, 9 become 0, 2, 3 with the
  // moved document at 1. Creation differs: it shifts later children and keeps their gaps.
  ASSERT_EQ(s().ok("move_document", "{\"id\":" + q(loose) + ",\"parentId\":" + q(target) + ",\"position\":1}"), Value());
  EXPECT_EQ(children(target), "a0 Loose1 b2 c3");
  EXPECT_EQ(children(root_), "Part0 F1");
  // Moving a document is not an edit of it, so its time stamp stays.
  EXPECT_EQ(field(loose, "updated_at"), stamp);
  // A negative index puts it last; no parent moves it to the top level.
  ASSERT_EQ(s().ok("move_document", "{\"id\":\"a\",\"parentId\":" + q(target) + ",\"position\":-1}"), Value());
  // For a move, a negative index means last: "a" leaves position 0, the others close up to 0, 1,
  // 2, and it lands at 3. On creation a negative index means first.
  EXPECT_EQ(children(target), "Loose0 b1 c2 a3");
  ASSERT_EQ(s().ok("move_document", "{\"id\":\"b\",\"position\":0}"), Value());
  EXPECT_EQ(field("b", "parent_id"), "null");
  EXPECT_EQ(field("b", "position"), "0");
}

TEST_F(BinderSession, TrashRestoreDeleteAndEmpty) {
  const std::string a = make(root_, "A");
  const std::string b = make(root_, "B");
  const std::string c = make(root_, "C");
  ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(b) + "}"), Value());
  // Trashing records the old parent and position next to the new parent. The restore depends on
  // these two fields and clears the remembered parent again.
  EXPECT_EQ(field(b, "parent_id"), q(trash_));
  EXPECT_EQ(field(b, "original_parent_id"), q(root_));
  EXPECT_EQ(field(b, "original_position"), "1");
  ASSERT_EQ(s().ok("restore_document", "{\"id\":" + q(b) + "}"), Value());
  // B returns to its remembered position 1 and the sibling after it is shifted, although the slot
  // was free: C goes from 2 to 3 and leaves a gap.
  EXPECT_EQ(children(root_), "A0 B1 C3");
  EXPECT_EQ(field(b, "original_parent_id"), "null");
  // A sibling took the slot meanwhile: back right after it.
  ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(b) + "}"), Value());
  // With B in the Trash again, A stands at 0 and C at 3. Moving C to index 1 renumbers them to 0
  // and 1, which puts C on the very position that B remembers.
  ASSERT_EQ(s().ok("move_document", "{\"id\":" + q(c) + ",\"parentId\":" + q(root_) + ",\"position\":1}"), Value());
  EXPECT_EQ(children(root_), "A0 C1");
  ASSERT_EQ(s().ok("restore_document", "{\"id\":" + q(b) + "}"), Value());
  EXPECT_EQ(children(root_), "A0 C1 B2");
  // A child of a trashed folder brings the folder back.
  const std::string f = make(root_, "F", "folder");
  const std::string inner = make(f, "In");
  ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(f) + "}"), Value());
  ASSERT_EQ(s().ok("restore_document", "{\"id\":" + q(inner) + "}"), Value());
  // Only the folder was trashed, and the scene kept it as parent. Restoring the scene alone
  // therefore moves the folder back and leaves the scene inside it.
  EXPECT_EQ(field(f, "parent_id"), q(root_));
  EXPECT_EQ(field(inner, "parent_id"), q(f));
  EXPECT_EQ(s().err("trash_document", "{\"id\":\"missing\"}"),
            "This document no longer exists (it may have been deleted in another window), so the change was not saved.");
  EXPECT_EQ(s().err("trash_document", "{\"id\":" + q(draft_) + "}"),
            "Invalid parameter name: The Draft, Research, Notes and Trash folders can't be moved to the Trash");

  ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(f) + "}"), Value());
  ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(a) + "}"), Value());
  // At this point the Trash holds the folder with its scene still inside, and document A. Emptying
  // has to reach the nested scene too, and must keep the Trash folder itself.
  ASSERT_EQ(s().ok("empty_trash"), Value());
  auto docs = all();
  EXPECT_EQ(docs.count(f) + docs.count(inner) + docs.count(a), 0u);
  EXPECT_EQ(docs.count(trash_), 1u);
  ASSERT_EQ(s().ok("delete_document", "{\"id\":" + q(c) + "}"), Value());
  // Deleting something that is already gone succeeds, unlike trashing it, which is refused above.
  EXPECT_EQ(s().ok("delete_document", "{\"id\":\"missing\"}"), Value());
  // Removing siblings does not renumber the rest, so B keeps position 2 as the only child left.
  EXPECT_EQ(children(root_), "B2");
}

// A write to a document deleted meanwhile (in another window, say) answers in
// the writer's words and leaves the book as it was.
TEST_F(BinderSession, AWriteToADeletedDocumentSaysItIsGoneAndWritesNothing) {
  const std::string gone_words =
      "This document no longer exists (it may have been deleted in another window), so the change was not saved.";
  // Each case is run on a document of its own that is created and deleted just before, so an
  // earlier case cannot influence a later one.
  struct Case {
    std::string cmd, args;  // "ID" stands for the deleted document's id
  };
  const Case cases[] = {
      {"update_document_type", R"({"id":"ID","docType":"chapter"})"},
      {"restore_document", R"({"id":"ID"})"},
      {"trash_document", R"({"id":"ID"})"},
      {"create_snapshot", R"({"documentId":"ID","content":"{}","message":"Before"})"},
      {"create_comment", R"({"docId":"ID","anchorId":"global","content":"Note"})"},
  };
  // Squeezes the state into one line of text: ids, parents, positions, types and time stamps of
  // documents, and the number of snapshots and comments. Comparing two such lines shows whether a
  // refused write left a trace.
  const std::string book = "SELECT (SELECT group_concat(id || parent_id || position || doc_type || updated_at, ';') "
                           "FROM documents) || (SELECT COUNT(*) FROM snapshots) || (SELECT COUNT(*) FROM comments)";
  for (const auto& c : cases) {
    const std::string id = make(root_, "Scene");
    ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(id) + "}"), Value());
    ASSERT_EQ(s().ok("delete_document", "{\"id\":" + q(id) + "}"), Value());
    // Taken after the deletion, so that only the refused command stands between the two readings.
    // Reading the file while the program has it open is fine; writing would need edit_by_hand().
    const std::string before = sql(book);
    std::string args = c.args;
    // The search is case-sensitive, so keys such as "id" and "documentId" do not match and the
    // first hit is the placeholder value.
    args.replace(args.find("ID"), 2, id);
    EXPECT_EQ(s().err(c.cmd, args), gone_words) << c.cmd;
    EXPECT_EQ(sql(book), before) << c.cmd;
  }
  // A document that is there keeps its answers, and a remembered folder that
  // is gone is named as what is missing: the item stays in the Trash.
  const std::string f = make(root_, "F", "folder");
  const std::string inner = make(f, "In");
  // The scene is trashed on its own before its folder is deleted. It then hangs below the Trash
  // and survives the deletion, but the parent it remembers is gone.
  ASSERT_EQ(s().ok("trash_document", "{\"id\":" + q(inner) + "}"), Value());
  ASSERT_EQ(s().ok("delete_document", "{\"id\":" + q(f) + "}"), Value());
  EXPECT_EQ(s().err("restore_document", "{\"id\":" + q(inner) + "}"),
            "The folder this came from is no longer in the book, so it is still in the Trash. Drag it out of the "
            "Trash to the place you want it.");
  // The refused restore must not lose the item or move it somewhere else: it is still directly in
  // the Trash.
  EXPECT_EQ(field(inner, "parent_id"), q(trash_));
  EXPECT_EQ(s().err("update_document_type", "{\"id\":" + q(trash_) + ",\"docType\":\"chapter\"}"),
            "Invalid parameter name: The Draft, Research, Notes and Trash folders can't be converted");
}

// A write into a folder, or to a timeline event, that was deleted meanwhile,
// and the restore of a deleted document's snapshot, answer that it no longer
// exists and leave the book as it was; so does a write that names a deleted
// document along the way.
TEST_F(BinderSession, AWriteIntoOrAboutSomethingDeletedSaysItIsGoneAndWritesNothing) {
  const std::string folder_gone =
      "The folder this was to go into no longer exists (it may have been deleted in another window), so the change "
      "was not saved.";
  const std::string doc_gone =
      "This document no longer exists (it may have been deleted in another window), so the change was not saved.";
  const std::string event_gone =
      "This event no longer exists (it may have been deleted in another window), so the change was not saved.";
  const std::string snapshot_gone =
      "This snapshot no longer exists (it may have been deleted in another window, or with its document), so "
      "nothing was restored.";
  // This document exists throughout. The cases that move it name a deleted folder as the target,
  // so the refusal is about the folder and not about the document.
  const std::string here = make(root_, "Still here");
  const std::string mood = text_of(
      s().ok("create_custom_field_def", R"({"name":"Mood","fieldType":"text","options":"[]"})").find("id"));
  // What is deleted: a folder, a scene with its snapshot and comment, and an
  // event; each case names them by "FOLDER", "DOC", "SNAP", "NOTE", "EVENT".
  struct Gone {
    std::string folder, doc, snap, note, event;
  };
  // Builds and deletes a new set for each case. It uses EXPECT checks because ASSERT macros return
  // without a value and so do not compile in a lambda that returns a Gone.
  auto make_gone = [&]() {
    Gone g;
    g.folder = make(root_, "Folder", "folder");
    g.doc = make(root_, "Scene");
    g.snap = text_of(s().ok("create_snapshot", "{\"documentId\":" + q(g.doc) +
                                                   R"(,"content":"{\"type\":\"doc\",\"content\":[]}","message":"Before"})")
                         .find("id"));
    g.note = text_of(
        s().ok("create_comment", "{\"docId\":" + q(g.doc) + R"(,"anchorId":"global","content":"Note"})").find("id"));
    g.event = text_of(s().ok("create_timeline_event", R"({"title":"Battle","description":"","storyDateLabel":"",)"
                                                      R"("storySortKey":1,"linkedEntryIds":"[]"})")
                          .find("id"));
    // The snapshot and the comment are not deleted by a command of their own; they go with the
    // scene, which is what the snapshot cases rely on.
    for (const std::string& id : {g.folder, g.doc}) {
      EXPECT_EQ(s().ok("trash_document", "{\"id\":" + q(id) + "}"), Value());
      EXPECT_EQ(s().ok("delete_document", "{\"id\":" + q(id) + "}"), Value());
    }
    EXPECT_EQ(s().ok("delete_timeline_event", "{\"id\":" + q(g.event) + "}"), Value());
    return g;
  };
  struct Case {
    std::string cmd, args, error;
  };
  // Shared by the update and the create case, so the two requests differ only in the event id or
  // the document id put in front.
  const std::string event_args = R"("title":"T","description":"","storyDateLabel":"","storySortKey":2,)"
                                 R"("linkedEntryIds":"[]")";
  const Case cases[] = {
      {"create_document", R"({"parentId":"FOLDER","name":"New","docType":"scene","position":0})", folder_gone},
      {"create_special_page", R"({"parentId":"FOLDER","docType":"title_page","position":0})", folder_gone},
      {"create_research_folder", R"({"parentId":"FOLDER","name":"New"})", folder_gone},
      {"move_document", R"({"id":"HERE","parentId":"FOLDER","position":0})", folder_gone},
      {"move_research_item", R"({"id":"HERE","newParentId":"FOLDER","position":0})", folder_gone},
      {"update_timeline_event", "{\"id\":\"EVENT\"," + event_args + "}", event_gone},
      {"update_timeline_event_sort_key", R"({"id":"EVENT","storySortKey":5})", event_gone},
      {"create_timeline_event", "{\"documentId\":\"DOC\"," + event_args + "}", doc_gone},
      {"restore_snapshot", R"({"snapshotId":"SNAP"})", snapshot_gone},
      {"restore_snapshot_safely", R"({"snapshotId":"SNAP","safetyMessage":"Before restoring"})", snapshot_gone},
      {"set_document_custom_field_value", R"({"documentId":"DOC","fieldDefId":"FIELD","value":"calm"})", doc_gone},
      {"create_template_from_note", R"({"noteId":"DOC","name":"T","category":"c"})",
       "This note no longer exists (it may have been deleted in another window), so no template was made from it."},
      {"duplicate_documents", R"({"ids":["DOC"]})", doc_gone},
      {"clear_recovery_note", R"({"id":"DOC"})", doc_gone},
  };
  // In SQL, joining text with NULL gives NULL. The ifnull around parent_id keeps top-level
  // documents in the list, and the one around the event list keeps the whole line from turning
  // NULL when the book has no events.
  const std::string book =
      "SELECT (SELECT group_concat(id || ifnull(parent_id, '') || position || name, ';') FROM documents) || "
      "(SELECT COUNT(*) FROM snapshots) || (SELECT COUNT(*) FROM comments) || "
      "(SELECT ifnull(group_concat(id || title || story_sort_key, ';'), '') FROM timeline_events) || "
      "(SELECT COUNT(*) FROM document_custom_field_values) || (SELECT COUNT(*) FROM templates)";
  for (const auto& c : cases) {
    const Gone g = make_gone();
    const std::string before = sql(book);
    std::string args = c.args;
    // Replaces the placeholder words wherever they occur. The search starts again from the front
    // after each replacement, so an id must not contain one of these words, or the loop would not
    // end. The words are in capitals, which keeps them apart from keys such as "noteId".
    for (const auto& [name, id] : std::vector<std::pair<std::string, std::string>>{
             {"FOLDER", g.folder}, {"DOC", g.doc}, {"SNAP", g.snap}, {"NOTE", g.note}, {"EVENT", g.event},
             {"HERE", here}, {"FIELD", mood}})
      for (size_t at = args.find(name); at != std::string::npos; at = args.find(name)) args.replace(at, name.size(), id);
    EXPECT_EQ(s().err(c.cmd, args), c.error) << c.cmd;
    EXPECT_EQ(sql(book), before) << c.cmd;
  }
  // Two of the cases tried to move this document into the deleted folder; its parent is still the
  // one it was created in.
  EXPECT_EQ(field(here, "parent_id"), q(root_));
}

TEST_F(BinderSession, TypeChangesAndFieldWrites) {
  const std::string folder = make(root_, "F", "folder");
  const std::string chap = make(root_, "C", "chapter");
  const std::string inner = make(chap, "In", "chapter");
  const std::string part = make(root_, "P", "part");
  struct Case {
    std::string id, type, error;
  };
  // The third row keeps the same rule as moving: a Part may not stand directly in a Chapter, and
  // converting the inner chapter in place would bring that about.
  const Case cases[] = {
      {trash_, "chapter", "Invalid parameter name: The Draft, Research, Notes and Trash folders can't be converted"},
      {folder, "scene", "Invalid parameter name: A folder can be converted to a Part or a Chapter"},
      {inner, "part", "Invalid parameter name: Cannot convert to Part while nested directly inside a Chapter"},
      {"missing", "scene",
       "This document no longer exists (it may have been deleted in another window), so the change was not saved."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(s().err("update_document_type", "{\"id\":" + q(c.id) + ",\"docType\":" + q(c.type) + "}"), c.error);

  // Chapter kinds: exact words only, chapters only; another type clears it.
  struct Kind {
    std::string id, kind, stored;
  };
  // The rows build on each other. For the chapter, "epilogue" is stored, "Prologue" with a capital
  // is not an error but clears it, and "prologue" is stored and remains for the checks after the
  // loop. A Part gets no kind, and an empty word stores none.
  const Kind kinds[] = {{chap, "\"epilogue\"", "\"epilogue\""}, {chap, "\"Prologue\"", "null"}, {chap, "\"prologue\"", "\"prologue\""},
                        {part, "\"prologue\"", "null"}, {inner, "\"\"", "null"}};
  for (const auto& k : kinds) {
    ASSERT_EQ(s().ok("set_chapter_kind", "{\"id\":" + q(k.id) + ",\"kind\":" + k.kind + "}"), Value());
    EXPECT_EQ(field(k.id, "chapter_kind"), k.stored) << k.kind;
  }
  // Setting the type a document already has keeps its chapter kind; only the real change to a
  // scene below clears it.
  ASSERT_EQ(s().ok("update_document_type", "{\"id\":" + q(chap) + ",\"docType\":\"chapter\"}"), Value());
  EXPECT_EQ(field(chap, "chapter_kind"), "\"prologue\"");
  ASSERT_EQ(s().ok("update_document_type", "{\"id\":" + q(chap) + ",\"docType\":\"scene\"}"), Value());
  EXPECT_EQ(field(chap, "chapter_kind"), "null");
  EXPECT_EQ(field(chap, "doc_type"), "\"scene\"");

  // Writes that do not stamp updated_at, and those that stamp only on change.
  edit_by_hand("UPDATE documents SET updated_at='t0', recovery_note='rebuilt' WHERE id='" + part + "'");
  // The stamp "t0" was put in by hand, so any stamping by the program would show. The writes up to
  // the check either do not touch the stamp or, for name and meta, repeat the values already
  // stored.
  ASSERT_EQ(s().ok("update_document_color", "{\"id\":" + q(part) + ",\"color\":\"#aa0000\"}"), Value());
  ASSERT_EQ(s().ok("set_document_is_book", "{\"id\":" + q(part) + ",\"isBook\":true}"), Value());
  // This document was turned into a scene above. The request is accepted without an error, but the
  // flag stays false.
  ASSERT_EQ(s().ok("set_document_is_book", "{\"id\":" + q(chap) + ",\"isBook\":true}"), Value());
  ASSERT_EQ(s().ok("clear_recovery_note", "{\"id\":" + q(part) + "}"), Value());
  ASSERT_EQ(s().ok("update_document_name", "{\"id\":" + q(part) + ",\"name\":\"P\"}"), Value());
  ASSERT_EQ(s().ok("update_document_meta", "{\"id\":" + q(part) + ",\"synopsis\":\"\",\"notes\":\"\",\"labelId\":null}"), Value());
  EXPECT_EQ(field(part, "folder_color"), "\"#aa0000\"");
  EXPECT_EQ(field(part, "is_book"), "true");
  EXPECT_EQ(field(chap, "is_book"), "false");
  EXPECT_EQ(field(part, "recovery_note"), "null");
  EXPECT_EQ(field(part, "updated_at"), "\"t0\"");
  // Leaving out the color removes it, the same as having none.
  ASSERT_EQ(s().ok("update_document_color", "{\"id\":" + q(part) + "}"), Value());
  EXPECT_EQ(field(part, "folder_color"), "null");
  ASSERT_EQ(s().ok("update_document_meta", "{\"id\":" + q(part) + ",\"synopsis\":\"s\",\"notes\":\"n\"}"), Value());
  EXPECT_EQ(field(part, "synopsis"), "\"s\"");
  // The same command left the stamp alone while its values were unchanged; a new synopsis and new
  // notes are a change and replace it.
  EXPECT_NE(field(part, "updated_at"), "\"t0\"");
  ASSERT_EQ(s().ok("update_document_name", "{\"id\":" + q(part) + ",\"name\":\"Book One\"}"), Value());
  EXPECT_EQ(field(part, "name"), "\"Book One\"");
  EXPECT_EQ(s().err("update_document_name", "{\"id\":\"missing\",\"name\":\"x\"}"),
            "This document no longer exists (it may have been deleted in another window), so the change was not saved.");
}

TEST_F(BinderSession, BinderStateRoundTrips) {
  // In a new project neither the expansion nor the last open document has been stored, and both
  // read as null, not as an error.
  EXPECT_EQ(s().ok("get_binder_expansion"), Value());
  EXPECT_EQ(s().ok("get_last_open_doc_id"), Value());
  const std::string shape = "binder expansion must be an object of id \xE2\x86\x92 true/false";
  // The expansion is JSON text carried inside a JSON string, which is why the inner quotes are
  // escaped twice here. These texts are valid JSON of the wrong shape: a list, a number as value,
  // and the word true as a string.
  for (const char* bad : {"[]", "{\\\"a\\\":1}", "{\\\"a\\\":\\\"true\\\"}"})
    EXPECT_EQ(s().err("set_binder_expansion", std::string("{\"expansion\":\"") + bad + "\"}"), shape) << bad;
  // Text that is not JSON at all gets a different message, one that names the line of the problem.
  const std::string not_json = s().err("set_binder_expansion", "{\"expansion\":\"nope\"}");
  EXPECT_NE(not_json.find("line 1"), std::string::npos) << not_json;
  // None of the refused values was stored.
  EXPECT_EQ(s().ok("get_binder_expansion"), Value());
  // The text must come back exactly as sent, with its spaces, so it has to be stored as it is and
  // not written anew from the parsed object.
  for (const char* good : {"{}", "{ \\\"a\\\" : true, \\\"b\\\":false }"}) {
    ASSERT_EQ(s().ok("set_binder_expansion", std::string("{\"expansion\":\"") + good + "\"}"), Value());
    std::string expect = good;
    // Removes the escaping that was only needed to carry the text in the request: each backslash
    // and quote pair becomes a plain quote.
    expect = std::regex_replace(expect, std::regex("\\\\\""), "\"");
    EXPECT_EQ(s().ok("get_binder_expansion"), Value(expect));
  }
  ASSERT_EQ(s().ok("set_last_open_doc_id", "{\"docId\":" + q(draft_) + "}"), Value());
  EXPECT_EQ(s().ok("get_last_open_doc_id"), Value(draft_));
}

namespace {

// A document of one paragraph of `words` words.
std::string words_doc(int words, const std::string& marks = "") {
  // Words are w0, w1 and so on with single spaces between them, so words_doc(3) holds "w0 w1 w2".
  // The marks go directly behind the text field and must therefore begin with a comma.
  std::string text;
  for (int i = 0; i < words; ++i) text += (i ? " w" : "w") + std::to_string(i);
  return "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"" + text +
         "\"" + marks + "}]}]}";
}
// Document content travels as a string inside the request, so the document's JSON has to be quoted
// and escaped once more.
std::string json_text(const std::string& s) { return parvel::json::to_string(Value(s)); }

}  // namespace

TEST_F(BinderSession, SavesCountTheDaysProgressInTheDraftOnly) {
  const std::string scene = make(root_, "S");
  const std::string note = make(notes_, "N");
  // The scene held 100 words before today's first save.
  edit_by_hand("UPDATE documents SET content='" + words_doc(100) + "' WHERE id='" + scene + "'");
  // The extra text is put in front of the closing brace and so has to start with a comma.
  auto save = [&](const std::string& id, const std::string& content, const std::string& extra = "") {
    return s().ok("update_document_content", "{\"id\":" + q(id) + ",\"content\":" + json_text(content) + extra + "}");
  };
  Value r = save(scene, words_doc(110), ",\"wordCount\":5,\"pastedWords\":null");
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"words", "chars", "wordsDelta", "charsDelta", "today", "todayActivity",
                                            "draftWords", "draftChars"}));
  // The count comes from the content itself: 110 words, although the request claims 5. The
  // difference is taken against the 100 words already stored, which gives 10 for the save and 10
  // for the day.
  EXPECT_EQ(int_of(r.find("words")), 110);
  EXPECT_EQ(int_of(r.find("wordsDelta")), 10);
  EXPECT_EQ(int_of(r.find("todayActivity")->find("words")), 10);
  EXPECT_EQ(int_of(r.find("todayActivity")->find("pasted_words")), 0);
  // Kept as a base for later comparisons, because the Draft also counts the starter pages, whose
  // length this test does not fix.
  const int64_t draft_words = int_of(r.find("draftWords"));
  EXPECT_TRUE(std::regex_match(text_of(r.find("today")), std::regex("\\d{4}-\\d{2}-\\d{2}")));

  r = save(scene, words_doc(100));
  EXPECT_EQ(int_of(r.find("wordsDelta")), -10);
  EXPECT_EQ(int_of(r.find("draftWords")), draft_words - 10);
  // Removing the ten words again takes them off the day's count: 10 - 10 = 0.
  EXPECT_EQ(int_of(r.find("todayActivity")->find("words")), 0);

  const std::string stamp = field(scene, "updated_at");
  r = save(scene, words_doc(100));
  EXPECT_EQ(int_of(r.find("wordsDelta")), 0);
  EXPECT_EQ(int_of(r.find("charsDelta")), 0);
  // Saving identical content is not a change, so the time stamp must stay.
  EXPECT_EQ(field(scene, "updated_at"), stamp);

  // Notes count toward neither the day nor the Draft.
  r = save(note, words_doc(40));
  EXPECT_EQ(int_of(r.find("words")), 40);
  // The answer still reports how much this note grew, although the day's and the Draft's numbers
  // ignore it.
  EXPECT_EQ(int_of(r.find("wordsDelta")), 40);
  EXPECT_EQ(int_of(r.find("todayActivity")->find("words")), 0);
  EXPECT_EQ(int_of(r.find("draftWords")), draft_words - 10);

  // A mistyped count is refused before anything is saved.
  EXPECT_EQ(s().err("update_document_content", "{\"id\":" + q(scene) + ",\"content\":" + json_text(words_doc(3)) +
                                                   ",\"wordCount\":\"5\"}")
                .rfind("invalid args `wordCount` for command `update_document_content`: ", 0),
            0u);
  // Both the text and the separate count in document_stats still show 100 words, so the refused
  // request has changed neither.
  EXPECT_EQ(s().ok("get_document_content", "{\"id\":" + q(scene) + "}"), Value(words_doc(100)));
  EXPECT_EQ(sql("SELECT word_count FROM document_stats WHERE doc_id='" + scene + "'"), "100");
  // Reading a missing document has a wording of its own, without mention of a change that was not
  // saved.
  EXPECT_EQ(s().err("get_document_content", "{\"id\":\"missing\"}"),
            "What this was for is no longer in the book (it may have been deleted in another window), so nothing was "
            "changed.");
}

// A sample book's seeded text is the book's, not the day's writing: it is
// counted in the document and the Draft, and only what is typed after it
// counts toward the day.
TEST_F(BinderSession, SeededTextStandsAsFoundAndTypingCountsFromIt) {
  const std::string prologue = make(root_, "Prologue", "chapter");
  const std::string scene = make(root_, "S");
  auto save = [&](const std::string& id, const std::string& content) {
    return s().ok("update_document_content", "{\"id\":" + q(id) + ",\"content\":" + json_text(content) + "}");
  };
  auto seed = [&](const std::string& id, const std::string& content) {
    return s().ok("seed_document_content", "{\"id\":" + q(id) + ",\"content\":" + json_text(content) + "}");
  };
  // A new Draft is not empty, so its starting count is measured here and the later totals are
  // given relative to it.
  const int64_t starter = int_of(s().ok("get_project_stats").find("words"));
  EXPECT_EQ(seed(prologue, words_doc(40)), Value());
  EXPECT_EQ(s().ok("get_document_content", "{\"id\":" + q(prologue) + "}"), Value(words_doc(40)));
  EXPECT_EQ(sql("SELECT word_count FROM document_stats WHERE doc_id='" + prologue + "'"), "40");
  // Seeding has raised the Draft's count but must leave no entry in the day's activity at all.
  EXPECT_EQ(parvel::json::to_string(s().ok("get_project_activity")), "{}");
  EXPECT_EQ(int_of(s().ok("get_project_stats").find("words")), starter + 40);

  // Typing after the seeded text counts the typed words alone.
  Value r = save(prologue, words_doc(45));
  // The seeded 40 words are the starting point, so a save with 45 adds only 5 to the day, while
  // the Draft total contains all 45.
  EXPECT_EQ(int_of(r.find("todayActivity")->find("words")), 5);
  EXPECT_EQ(int_of(r.find("draftWords")), starter + 45);

  // Seeding a document already written in today moves its start along.
  EXPECT_EQ(int_of(save(scene, words_doc(10)).find("todayActivity")->find("words")), 15);
  seed(scene, words_doc(60));
  r = save(scene, words_doc(62));
  // After the seed the scene starts from 60 words, so a save with 62 adds 2 and the day goes from
  // 15 to 17. Had the starting point stayed at 0, the day would read 67.
  EXPECT_EQ(int_of(r.find("todayActivity")->find("words")), 17);

  EXPECT_EQ(s().err("seed_document_content", "{\"id\":\"missing\",\"content\":" + json_text(words_doc(3)) + "}")
                .rfind("This document no longer exists", 0),
            0u);
}

TEST_F(BinderSession, PastedTextIsStoredCollapsedAndReadBackAsMarks) {
  const std::string scene = make(root_, "S");
  const std::string pasted = words_doc(4, ",\"marks\":[{\"type\":\"pasted\"}]");
  Value r = s().ok("update_document_content", "{\"id\":" + q(scene) + ",\"content\":" + json_text(pasted) + "}");
  // The mark covers the whole text, so all four words count as pasted.
  EXPECT_EQ(int_of(r.find("todayActivity")->find("pasted_words")), 4);
  // The file holds a shorter form under the name pastedText. This is looked up in the database
  // directly, because reading through the program turns it back into marks.
  EXPECT_NE(sql("SELECT content FROM documents WHERE id='" + scene + "'").find("pastedText"), std::string::npos);
  // The answer is the content string itself, not an object. It is kept in a variable because
  // text_of needs an address.
  Value back = s().ok("get_document_content", "{\"id\":" + q(scene) + "}");
  EXPECT_EQ(*parvel::json::parse(text_of(&back)), *parvel::json::parse(pasted));
}

TEST_F(BinderSession, DuplicatesCopySubtreesRightAfterTheirSources) {
  const std::string a = make(root_, "A", "folder");
  const std::string f = make(root_, "F", "folder");
  const std::string x = make(f, "X");
  const std::string y = make(f, "Y");
  const std::string g = make(root_, "G");
  const std::string content =
      "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"hi\","
      "\"marks\":[{\"type\":\"comment\",\"attrs\":{\"commentId\":\"k1\"}}]}]}]}";
  // The text carries a mark with the comment id k1, which the first comment added below uses as
  // its anchor. The second comment is anchored to "global" and has no mark in the text.
  s().ok("update_document_content", "{\"id\":" + q(x) + ",\"content\":" + json_text(content) + "}");
  edit_by_hand("INSERT INTO comments (id, document_id, anchor_id, content, created_at) VALUES ('c1', '" + x +
      "', 'k1', 'note', 't'), ('c2', '" + x + "', 'global', 'all', 't')");
  edit_by_hand("INSERT INTO document_targets (doc_id, words) VALUES ('" + x + "', 500)");

  Value ids = s().ok("duplicate_documents", "{\"ids\":[" + q(x) + "," + q(f) + "]}");
  ASSERT_TRUE(ids.is_array());
  // X lies inside F, and both were asked for. The copy of F already includes X, so only one new id
  // is returned and X is not copied a second time.
  ASSERT_EQ(ids.as_array().size(), 1u);
  const std::string copy = text_of(&ids.as_array()[0]);
  // The copy takes the position after its source and G moves from 2 to 3. Only the top of the
  // copied tree gets "(copy)" in its name; the children keep their names and positions.
  EXPECT_EQ(children(root_), "A0 F1 F (copy)2 G3");
  EXPECT_EQ(children(copy), "X0 Y1");
  EXPECT_EQ(children(f), "X0 Y1");
  EXPECT_EQ(field(copy, "created_at"), field(copy, "updated_at"));

  // The copied scene's comment follows its rewritten mark; "global" stays.
  const std::string copied_x = sql("SELECT id FROM documents WHERE parent_id='" + copy + "' AND name='X'");
  const std::string anchor = sql("SELECT anchor_id FROM comments WHERE document_id='" + copied_x + "' AND content='note'");
  // The copied comment needs an anchor of its own, and the mark in the copied text has to carry
  // the same new id, or the comment would lose its place. The source keeps k1.
  EXPECT_NE(anchor, "k1");
  EXPECT_EQ(anchor.size(), 36u);
  const Value copied_content = s().ok("get_document_content", "{\"id\":" + q(copied_x) + "}");
  EXPECT_NE(text_of(&copied_content).find(anchor), std::string::npos);
  EXPECT_EQ(sql("SELECT anchor_id FROM comments WHERE document_id='" + copied_x + "' AND content='all'"), "global");
  EXPECT_EQ(sql("SELECT anchor_id FROM comments WHERE id='c1'"), "k1");
  // The word target is copied along, and the copy has its own count: its text "hi" is one word.
  EXPECT_EQ(sql("SELECT words FROM document_targets WHERE doc_id='" + copied_x + "'"), "500");
  EXPECT_EQ(sql("SELECT word_count FROM document_stats WHERE doc_id='" + copied_x + "'"), "1");

  // A system folder is skipped without an error, and an empty request gives an empty list too.
  EXPECT_EQ(s().ok("duplicate_documents", "{\"ids\":[" + q(draft_) + "]}"), Value::array());
  EXPECT_EQ(s().ok("duplicate_documents", "{\"ids\":[]}"), Value::array());
  const std::string before = children(root_);
  // One missing id refuses the whole request. G comes first and exists, yet it must not have been
  // copied either.
  EXPECT_EQ(s().err("duplicate_documents", "{\"ids\":[" + q(g) + ",\"missing\"]}"),
            "This document no longer exists (it may have been deleted in another window), so the change was not saved.");
  EXPECT_EQ(children(root_), before);
  EXPECT_EQ(s().err("duplicate_documents", "{\"ids\":" + q(g) + "}").rfind("invalid args `ids`", 0), 0u);
}

TEST_F(BinderSession, DuplicationEndsOnDamagedLinks) {
  const std::string a = make(root_, "A", "folder");
  const std::string b = make(a, "B", "folder");
  // B's child is A: a loop below A and above B.
  edit_by_hand("UPDATE documents SET parent_id='" + b + "' WHERE id='" + a + "'");
  // Each of the two folders is now the other's parent, so following the links up or down never
  // reaches an end by itself. The call has to stop at a document it has already met.
  Value ids = s().ok("duplicate_documents", "{\"ids\":[" + q(b) + "]}");
  ASSERT_TRUE(ids.is_array());
  EXPECT_EQ(ids.as_array().size(), 1u);
  // The two originals plus "B (copy)" and the copied A below it make four. Following the loop once
  // more would give a further B.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM documents WHERE name IN ('A','B','B (copy)')"), "4");
}

TEST_F(BinderSession, SafeRestoreKeepsTheReplacedTextEachTime) {
  const std::string scene = make(root_, "S");
  s().ok("update_document_content", "{\"id\":" + q(scene) + ",\"content\":" + json_text(words_doc(5)) + "}");
  // The snapshot is inserted from outside, so the program is closed first. Using sql() between
  // reset and reopen does the same as edit_by_hand().
  session_.reset();
  sql("INSERT INTO snapshots (id, document_id, content, message, created_at, title_image) VALUES "
      "('snap', '" + scene + "', '" + words_doc(2) + "', 'older', 't', NULL)");
  reopen();
  Value first = s().ok("restore_snapshot_safely", "{\"snapshotId\":\"snap\",\"safetyMessage\":\"Before restore\"}");
  EXPECT_EQ(text_of(first.find("document_id")), scene);
  // The answer includes the snapshot taken just before the restore. It holds the five words that
  // were about to be replaced.
  EXPECT_EQ(text_of(first.find("safety")->find("content")), words_doc(5));
  EXPECT_EQ(text_of(first.find("safety")->find("message")), "Before restore");
  // The hand-made snapshot has NULL as its title image, so there is nothing to restore for the
  // image.
  EXPECT_FALSE(first.find("image_restored")->as_bool());
  EXPECT_EQ(s().ok("get_document_content", "{\"id\":" + q(scene) + "}"), Value(words_doc(2)));

  Value saved = s().ok("update_document_content", "{\"id\":" + q(scene) + ",\"content\":" + json_text(words_doc(7)) + "}");
  // The first save counted 5 words. The restore to 2 words moved the starting point without
  // changing the day, so the save with 7 adds 5 and makes 10.
  EXPECT_EQ(int_of(saved.find("todayActivity")->find("words")), 10);
  Value second = s().ok("restore_snapshot_safely", "{\"snapshotId\":\"snap\",\"safetyMessage\":\"Again\"}");
  EXPECT_EQ(text_of(second.find("safety")->find("content")), words_doc(7));
  // One snapshot made by hand and one safety copy for each of the two restores.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM snapshots WHERE document_id='" + scene + "'"), "3");
  // A restore neither adds to nor takes from the day's progress.
  Value r = s().ok("update_document_content", "{\"id\":" + q(scene) + ",\"content\":" + json_text(words_doc(2)) + "}");
  // The saved text equals the restored one, so the save adds nothing; the day still shows the 10
  // from before the second restore.
  EXPECT_EQ(int_of(r.find("wordsDelta")), 0);
  EXPECT_EQ(int_of(r.find("todayActivity")->find("words")), 10);

  const std::string count = sql("SELECT COUNT(*) FROM snapshots");
  EXPECT_EQ(s().err("restore_snapshot_safely", "{\"snapshotId\":\"nope\",\"safetyMessage\":\"x\"}"),
            "This snapshot no longer exists (it may have been deleted in another window, or with its document), so "
            "nothing was restored.");
  // The refusal comes without a leftover safety snapshot.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM snapshots"), count);
}

TEST_F(BinderSession, SafeRestoreSetsATitleImageOnlyWhenItsFileIsThere) {
  const std::string scene = make(root_, "S");
  // Title images are looked up in this folder beside the project file. Only here.png is put into
  // it, so gone.png names a file that is not there.
  const fs::path assets = fs::path(db_).parent_path() / ".parvel-assets";
  fs::create_directories(assets);
  std::ofstream(assets / "here.png") << "x";
  session_.reset();
  // The scene starts with an image of its own, so that a skipped restore can be told from a
  // cleared image.
  sql("UPDATE documents SET title_image_path='old.png' WHERE id='" + scene + "'");
  sql("INSERT INTO snapshots (id, document_id, content, message, created_at, title_image) VALUES "
      "('here', '" + scene + "', '', 'm', 't', 'here.png'), ('gone', '" + scene + "', '', 'm', 't', 'gone.png'), "
      "('clear', '" + scene + "', '', 'm', 't', '')");
  reopen();
  struct Case {
    std::string snapshot;
    bool restored;
    std::string image;
  };
  // The order matters, since each case acts on the result of the one before. The missing file
  // comes first and leaves old.png in place, the existing file then replaces it, and an empty name
  // removes the image and counts as restored.
  const Case cases[] = {{"gone", false, "\"old.png\""}, {"here", true, "\"here.png\""}, {"clear", true, "null"}};
  for (const auto& c : cases) {
    Value r = s().ok("restore_snapshot_safely", "{\"snapshotId\":" + q(c.snapshot) + ",\"safetyMessage\":\"m\"}");
    EXPECT_EQ(r.find("image_restored")->as_bool(), c.restored) << c.snapshot;
    EXPECT_EQ(field(scene, "title_image_path"), c.image) << c.snapshot;
  }
}
