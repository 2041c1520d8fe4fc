// The router, the argument readers and the wrapper-only commands.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <thread>

#include "json/request_bytes.hpp"
#include "json/shared_records.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/command_thread.hpp"
#include "main/commands/dispatch.hpp"
#include "main/commands/recent_books.hpp"
#include "commands_test_support.hpp"
#include "../support/full_disk.hpp"
#include "../support/temp_dir.hpp"

namespace parvel::commands {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

Reply call(const CommandTable& table, const std::string& name, std::string_view args,
           std::shared_ptr<AppHandle> app = std::make_shared<FakeApp>(),
           std::shared_ptr<WindowHandle> window = nullptr) {
  return call_command(table, name, parse(args), std::move(app), std::move(window));
}

Reply call(const std::string& name, std::string_view args) { return call(command_table(), name, args); }

struct Case {
  const char* args;
  Reply reply;
};

void expect_cases(const CommandTable& table, const std::string& name, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(call(table, name, c.args), c.reply) << name << " " << c.args;
}

TEST(CommandRouter, UnknownNamesAnswerNotFound) {
  for (std::string name : {"no_such_command", "Count_words", "count_words ", " count_words", "count_word",
                           "COUNT_WORDS", ""})
    EXPECT_EQ(call(name, "{}"), Reply::failure("Command " + name + " not found")) << name;
}

TEST(CommandRouter, GetSnapshotsIsNotFoundOrNamesTheMissingKey) {
  Reply r = call("get_snapshots", "{}");
  if (command_table().find("get_snapshots") == nullptr)
    EXPECT_EQ(r, Reply::failure("Command get_snapshots not found"));
  else
    EXPECT_EQ(r, Reply::failure("invalid args `documentId` for command `get_snapshots`: command "
                                "get_snapshots missing required key documentId"));
}

TEST(SpineWidth, ComputesInSinglePrecision) {
  expect_cases(command_table(), "calculate_spine_width_cmd",
               {
                   {R"({"pageCount":100})", Reply::success("0.2252")},
                   {R"({"pageCount":100,"paperThickness":null})", Reply::success("0.2252")},
                   {R"({"pageCount":300})", Reply::success("0.6756")},
                   {R"({"pageCount":500})", Reply::success("1.1259999")},
                   {R"({"pageCount":0})", Reply::success("0.0")},
                   {R"({"pageCount":320,"paperThickness":0.0025})", Reply::success("0.79999995")},
                   {R"({"pageCount":10,"paperThickness":-1})", Reply::success("-10.0")},
                   {R"({"pageCount":4294967295,"paperThickness":1})", Reply::success("4294967300.0")},
                   {R"({"pageCount":4294967295,"paperThickness":1e38})", Reply::success("null")},
               });
}

TEST(SpineWidth, RefusesPageCountsOutsideUint32) {
  const std::string prefix = "invalid args `pageCount` for command `calculate_spine_width_cmd`: ";
  expect_cases(command_table(), "calculate_spine_width_cmd",
               {
                   {R"({"pageCount":-1})", Reply::failure(prefix + "invalid value: integer `-1`, expected u32")},
                   {R"({"pageCount":1.5})", Reply::failure(prefix + "invalid type: floating point `1.5`, expected u32")},
                   {R"({"pageCount":4294967296})",
                    Reply::failure(prefix + "invalid value: integer `4294967296`, expected u32")},
                   {R"({"pageCount":"100"})", Reply::failure(prefix + "invalid type: string \"100\", expected u32")},
                   {R"({})", Reply::failure(prefix + "command calculate_spine_width_cmd missing required key pageCount")},
                   {R"({"pageCount":null})", Reply::failure(prefix + "invalid type: null, expected u32")},
                   {R"({"pageCount":100,"paperThickness":"thin"})",
                    Reply::failure("invalid args `paperThickness` for command `calculate_spine_width_cmd`: "
                                   "invalid type: string \"thin\", expected f32")},
               });
}

TEST(CountWords, CountsPlainText) {
  expect_cases(command_table(), "count_words",
               {
                   {R"({"text":"a\nb"})", Reply::success(R"({"words":2,"chars":2})")},
                   {R"({"text":""})", Reply::success(R"({"words":0,"chars":0})")},
                   {R"({"text":"a\tb","ignored":[1,2]})", Reply::success(R"({"words":2,"chars":3})")},
                   {R"({"text":"a  b"})", Reply::success(R"({"words":2,"chars":4})")},
                   {R"({"text":"a\r\nb"})", Reply::success(R"({"words":2,"chars":2})")},
                   {R"({"text":5})", Reply::failure("invalid args `text` for command `count_words`: invalid type: "
                                                    "integer `5`, expected a string")},
                   {R"({})", Reply::failure("invalid args `text` for command `count_words`: command count_words "
                                            "missing required key text")},
               });
}

// On a disk that has filled up, the commands that write answer in the
// writer's words, not the engine's "database or disk is full"; what was
// stored before stays.
TEST(WrapperCommands, AFullDiskAnswersInTheWritersWords) {
  test_support::TempDir d;
  setenv("HOME", d.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (d.path / "config").c_str(), 1);
  setenv("PARVEL_CONFIG_DIR", (d.path / "config").c_str(), 1);
  test_support::FullDisk disk;
  auto app = std::make_shared<FakeApp>();
  json::Object where;
  where.set("name", json::Value("Book"));
  where.set("parentDir", json::Value(d.path.string()));
  Reply made = call_command(command_table(), "create_project", json::Value(std::move(where)), app);
  ASSERT_TRUE(made.ok) << made.text;
  const json::Value ids = parse(made.text);
  const std::string draft = ids.find("draftId")->as_string();
  Reply scene = call(command_table(), "create_document",
                     R"({"parentId":")" + draft + R"(","name":"Kept","docType":"scene","position":0})", app);
  ASSERT_TRUE(scene.ok) << scene.text;
  const std::string kept = parse(scene.text).find("id")->as_string();

  disk.set_room(0);
  const std::string full =
      "The disk is full, so this could not be done. Nothing saved before was lost. Make room on the disk (empty the "
      "bin, or move large files to another drive), then try again.";
  EXPECT_EQ(call(command_table(), "create_document",
                 R"({"parentId":")" + draft + R"(","name":"New","docType":"scene","position":1})", app),
            Reply::failure(full));
  EXPECT_EQ(call(command_table(), "create_snapshot",
                 R"({"documentId":")" + kept + R"(","content":"{}","message":"before"})", app),
            Reply::failure(full));
  EXPECT_EQ(call(command_table(), "create_label", R"({"name":"Teal","color":"#008080"})", app), Reply::failure(full));
  disk.set_room(-1);
  Reply docs = call(command_table(), "get_all_documents", "{}", app);
  ASSERT_TRUE(docs.ok) << docs.text;
  EXPECT_NE(docs.text.find("\"Kept\""), std::string::npos);
  EXPECT_EQ(docs.text.find("\"New\""), std::string::npos);
}

TEST(WrapperCommands, PasteAsPlainTextNeedsTheCallingWindow) {
  EXPECT_EQ(call(command_table(), "paste_as_plain_text", "{}", std::make_shared<FakeApp>(),
                 std::make_shared<FakeWindow>()),
            Reply::success("null"));
  Reply r = call("paste_as_plain_text", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("not a window"), std::string::npos) << r.text;
}

TEST(WrapperCommands, CountDocumentsCountsEachContentInOrder) {
  const std::string two_words =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello "},)"
      R"({"type":"text","text":"wor","marks":[{"type":"bold"}]},{"type":"text","text":"ld"}]}]})";
  json::Array contents{json::Value(two_words), json::Value("plain prose, not JSON"), json::Value(two_words)};
  json::Object args;
  args.set("contents", json::Value(std::move(contents)));
  EXPECT_EQ(call_command(command_table(), "count_documents", json::Value(std::move(args)), std::make_shared<FakeApp>()),
            Reply::success("[2,0,2]"));
  expect_cases(command_table(), "count_documents",
               {
                   {R"({"contents":[]})", Reply::success("[]")},
                   {R"({"contents":"x"})",
                    Reply::failure("invalid args `contents` for command `count_documents`: invalid type: string "
                                   "\"x\", expected a sequence")},
               });
}

TEST(WrapperCommands, PaperSizeAndFontsFolder) {
  Reply paper = call("default_paper_size", "{}");
  EXPECT_TRUE(paper == Reply::success(R"("a4")") || paper == Reply::success(R"("letter")")) << paper.text;
  // The test application has no font cache.
  EXPECT_FALSE(call("get_fonts_dir", "{}").ok);
}

TEST(WrapperCommands, ClockOffsetIsNotAvailable) {
  EXPECT_EQ(call("debug_set_clock_offset", R"({"offsetSeconds":60})"),
            Reply::failure("not available in a release build"));
}

// A table of probe commands that echo what their wrapper read.
const CommandTable& probe_table() {
  static const CommandTable table([] {
    std::vector<Command> v;
    v.push_back(sync("probe_int64", [](int64_t i) { return i; }, arg<int64_t>("value")));
    v.push_back(sync("probe_int32", [](int32_t i) { return i; }, arg<int32_t>("value")));
    v.push_back(sync("probe_uint64", [](uint64_t i) { return i; }, arg<uint64_t>("value")));
    v.push_back(sync("probe_float64", [](double d) { return d; }, arg<double>("value")));
    v.push_back(sync("probe_float32", [](float f) { return f; }, arg<float>("value")));
    v.push_back(sync("probe_bool", [](bool b) { return b; }, arg<bool>("value")));
    v.push_back(sync("probe_bytes", [](Bytes b) { return b; }, arg<Bytes>("value")));
    v.push_back(sync("probe_list", [](std::vector<std::string> l) { return l; }, arg<std::vector<std::string>>("value")));
    v.push_back(sync("probe_map", [](std::map<std::string, int64_t> m) { return m; },
                     arg<std::map<std::string, int64_t>>("value")));
    v.push_back(sync("probe_json", [](json::Value j) { return j; }, arg<json::Value>("value")));
    v.push_back(sync("probe_optional", [](std::optional<int32_t> i) { return i; }, opt<int32_t>("value")));
    v.push_back(sync(
        "probe_two_keys", [](std::string a, std::string b) { return a + b; }, arg<std::string>("firstKey"),
        arg<std::string>("secondKey")));
    v.push_back(sync("probe_fails", [](std::string msg) -> Status { return Err(msg); }, arg<std::string>("message")));
    v.push_back(sync("probe_nothing", [] {}));
    v.push_back(sync("probe_throws", []() -> Status { throw std::runtime_error("boom"); }));
    v.push_back(sync(
        "probe_state_first", [](AppState&, std::string s) { return s; }, state(), arg<std::string>("value")));
    v.push_back(sync("probe_config", [](ConfigState&) {}, config_state()));
    v.push_back(sync("probe_record", [](shared::NewBurst b) { return b; }, arg<shared::NewBurst>("burst")));
    v.push_back(sync("probe_enum", [](std::vector<shared::ExportFormat> f) { return f; },
                     arg<std::vector<shared::ExportFormat>>("formats")));
    return v;
  }());
  return table;
}

std::string invalid(const char* command, const char* key, const std::string& message) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + message;
}

TEST(ArgumentReaders, IntegersAreIntegersInRange) {
  expect_cases(probe_table(), "probe_int64",
               {
                   {R"({"value":5})", Reply::success("5")},
                   {R"({"value":-9223372036854775808})", Reply::success("-9223372036854775808")},
                   {R"({"value":5.0})", Reply::failure(invalid("probe_int64", "value",
                                                               "invalid type: floating point `5.0`, expected i64"))},
                   {R"({"value":5e0})", Reply::failure(invalid("probe_int64", "value",
                                                               "invalid type: floating point `5.0`, expected i64"))},
                   {R"({"value":9223372036854775808})",
                    Reply::failure(invalid("probe_int64", "value",
                                           "invalid value: integer `9223372036854775808`, expected i64"))},
               });
  expect_cases(probe_table(), "probe_int32",
               {
                   {R"({"value":-1})", Reply::success("-1")},
                   {R"({"value":2147483648})",
                    Reply::failure(invalid("probe_int32", "value", "invalid value: integer `2147483648`, expected i32"))},
                   {R"({"value":2.5})",
                    Reply::failure(invalid("probe_int32", "value", "invalid type: floating point `2.5`, expected i32"))},
               });
  expect_cases(probe_table(), "probe_uint64",
               {
                   {R"({"value":18446744073709551615})", Reply::success("18446744073709551615")},
                   {R"({"value":-1})",
                    Reply::failure(invalid("probe_uint64", "value", "invalid value: integer `-1`, expected u64"))},
               });
}

TEST(ArgumentReaders, FloatsBooleansAndTexts) {
  expect_cases(probe_table(), "probe_float64",
               {
                   {R"({"value":5})", Reply::success("5.0")},
                   {R"({"value":-2})", Reply::success("-2.0")},
                   {R"({"value":0.1})", Reply::success("0.1")},
                   {R"({"value":true})",
                    Reply::failure(invalid("probe_float64", "value", "invalid type: boolean `true`, expected f64"))},
               });
  expect_cases(probe_table(), "probe_float32", {{R"({"value":1.2})", Reply::success("1.2")}});
  expect_cases(probe_table(), "probe_bool",
               {
                   {R"({"value":true})", Reply::success("true")},
                   {R"({"value":"true"})", Reply::failure(invalid("probe_bool", "value",
                                                                  "invalid type: string \"true\", expected a boolean"))},
                   {R"({"value":1})",
                    Reply::failure(invalid("probe_bool", "value", "invalid type: integer `1`, expected a boolean"))},
               });
}

TEST(ArgumentReaders, ListsMapsBytesAndJson) {
  expect_cases(probe_table(), "probe_list",
               {
                   {R"({"value":[]})", Reply::success("[]")},
                   {R"({"value":["a","b\"c"]})", Reply::success(R"(["a","b\"c"])")},
                   {R"({"value":"a"})",
                    Reply::failure(invalid("probe_list", "value", "invalid type: string \"a\", expected a sequence"))},
                   {R"({"value":["a",1]})",
                    Reply::failure(invalid("probe_list", "value", "invalid type: integer `1`, expected a string"))},
                   {R"({"value":null})",
                    Reply::failure(invalid("probe_list", "value", "invalid type: null, expected a sequence"))},
               });
  expect_cases(probe_table(), "probe_map",
               {
                   {R"({"value":{"b":2,"a":1}})", Reply::success(R"({"a":1,"b":2})")},
                   {R"({"value":[1]})",
                    Reply::failure(invalid("probe_map", "value", "invalid type: sequence, expected a map"))},
               });
  expect_cases(probe_table(), "probe_bytes",
               {
                   {R"({"value":[0,255,7]})", Reply::success("[0,255,7]")},
                   {R"({"value":[]})", Reply::success("[]")},
                   {R"({"value":[256]})",
                    Reply::failure(invalid("probe_bytes", "value", "invalid value: integer `256`, expected u8"))},
               });
  expect_cases(probe_table(), "probe_json",
               {{R"({"value":{"z":[1,2.5,null],"a":"x"}})", Reply::success(R"({"z":[1,2.5,null],"a":"x"})")}});
}

TEST(ArgumentReaders, RecordsAreReadByTheirDeclaration) {
  const char* full =
      R"({"burst":{"at":"2024-05-01T10:00:00+02:00","doc_id":"d1","doc_name":"One","kind":"edit",)"
      R"("words_added":3,"words_removed":0,"chars_added":15,"chars_removed":0}})";
  Reply r = call(probe_table(), "probe_record", full);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_NE(r.text.find(R"("doc_name":"One")"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find(R"("pasted_words":0)"), std::string::npos) << r.text;
  expect_cases(probe_table(), "probe_record",
               {
                   {R"({"burst":{"at":"x","doc_id":"d1","kind":"edit","words_added":1,"words_removed":0,)"
                    R"("chars_added":1,"chars_removed":0}})",
                    Reply::failure(invalid("probe_record", "burst", "missing field `doc_name`"))},
                   {R"({"burst":"x"})", Reply::failure(invalid("probe_record", "burst",
                                                               "invalid type: string \"x\", expected struct NewBurst"))},
               });
  Reply formats = call(probe_table(), "probe_enum", R"({"formats":["pdf","epub"]})");
  EXPECT_EQ(formats, Reply::success(R"(["pdf","epub"])"));
  const Command* c = probe_table().find("probe_record");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params[0].type, "`NewBurst`");
}

TEST(ArgumentReaders, OptionalArgumentsTreatNullAsAbsent) {
  expect_cases(probe_table(), "probe_optional",
               {
                   {R"({})", Reply::success("null")},
                   {R"({"value":null})", Reply::success("null")},
                   {R"({"value":3})", Reply::success("3")},
                   {R"({"value":3.5})", Reply::failure(invalid("probe_optional", "value",
                                                               "invalid type: floating point `3.5`, expected i32"))},
               });
}

TEST(ArgumentReaders, FirstFailureInDeclarationOrderIsReported) {
  expect_cases(probe_table(), "probe_two_keys",
               {
                   {R"({})", Reply::failure(invalid("probe_two_keys", "firstKey",
                                                     "command probe_two_keys missing required key firstKey"))},
                   {R"({"secondKey":1})", Reply::failure(invalid("probe_two_keys", "firstKey",
                                                                 "command probe_two_keys missing required key firstKey"))},
                   {R"({"firstKey":"a"})", Reply::failure(invalid("probe_two_keys", "secondKey",
                                                                  "command probe_two_keys missing required key secondKey"))},
                   {R"({"firstKey":"a","secondKey":"b","first_key":"x","extra":{}})", Reply::success(R"("ab")")},
                   // Arguments that are not an object hold no keys.
                   {R"([1,2])", Reply::failure(invalid("probe_two_keys", "firstKey",
                                                      "command probe_two_keys missing required key firstKey"))},
               });
}

TEST(ArgumentReaders, BytesPayloadFailsAtTheFirstArgument) {
  Invocation inv;
  inv.name = "probe_two_keys";
  inv.bytes_payload = true;
  inv.app = std::make_shared<FakeApp>();
  Reply got;
  inv.responder = Responder([&](Reply r) { got = std::move(r); });
  route(probe_table(), std::move(inv));
  EXPECT_EQ(got, Reply::failure(invalid("probe_two_keys", "firstKey",
                                        "command probe_two_keys expected a value for key firstKey but the IPC "
                                        "call used a bytes payload")));
}

TEST(Replies, BodyOutcomesPassUnchanged) {
  const std::string message = "He said \"no\"\nand left \\ twice\t\x01";
  json::Object args;
  args.set("message", json::Value(message));
  Reply r = call_command(probe_table(), "probe_fails", json::Value(std::move(args)), std::make_shared<FakeApp>());
  EXPECT_EQ(r, Reply::failure(message));
  EXPECT_EQ(call(probe_table(), "probe_nothing", "{}"), Reply::success("null"));
  Reply thrown = call(probe_table(), "probe_throws", "{}");
  EXPECT_FALSE(thrown.ok);
  EXPECT_NE(thrown.text.find("boom"), std::string::npos);
}

TEST(ManagedState, UnregisteredStateIsNamedAndComesBeforeArguments) {
  auto stateless = std::make_shared<FakeApp>(false);
  Reply r = call(probe_table(), "probe_state_first", "{}", stateless);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("`state`"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("probe_state_first"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("invalid args"), std::string::npos) << r.text;
  Reply c = call(probe_table(), "probe_config", "{}", stateless);
  EXPECT_NE(c.text.find("`configState`"), std::string::npos) << c.text;
  EXPECT_EQ(call(probe_table(), "probe_state_first", R"({"value":"x"})"), Reply::success(R"("x")"));
}

TEST(CommandTableShape, NamesKeysAndTypesFollowTheConventions) {
  const CommandTable& table = command_table();
  EXPECT_TRUE(table.duplicates().empty());
  const std::set<std::string> async_names = {
      "compile_document",         "export_codex_pdf",        "import_manuscript",
      "import_markdown_manuscript", "import_markdown_folder", "fetch_web_snapshot",
      "reload_web_snapshot",      "fetch_and_upload_image",  "get_recent_books",
      "repair_external_images_cmd", "backup_project_now",    "share_with_beta_readers"};
  for (const Command& c : table.commands()) {
    EXPECT_GE(c.name.size(), 10u) << c.name;
    EXPECT_LE(c.name.size(), 34u) << c.name;
    for (char ch : c.name) EXPECT_TRUE(std::islower(static_cast<unsigned char>(ch)) || ch == '_') << c.name;
    EXPECT_EQ(c.is_async, async_names.count(c.name) == 1) << c.name;
    bool seen_argument = false;
    for (const ParamInfo& p : c.params) {
      EXPECT_EQ(p.key.find('_'), std::string::npos) << c.name << " " << p.key;
      EXPECT_FALSE(p.key.empty()) << c.name;
      bool is_argument = p.kind == ParamKind::Argument || p.kind == ParamKind::OptionalArgument;
      if (is_argument) seen_argument = true;
      // Managed state and handles come before the arguments.
      EXPECT_TRUE(is_argument || !seen_argument) << c.name << " " << p.key;
    }
  }
  const Command* spine = table.find("calculate_spine_width_cmd");
  ASSERT_NE(spine, nullptr);
  ASSERT_EQ(spine->params.size(), 2u);
  EXPECT_EQ(spine->params[0].type, "uint32");
  EXPECT_EQ(spine->params[1].type, "float32, optional");
  EXPECT_EQ(spine->result, "float32");
}

TEST(CommandThread, RunsSynchronousCommandsInOrderOffTheCallingThread) {
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::vector<Command> v;
  v.push_back(sync("record_call", [&](int32_t i) {
    std::lock_guard lock(mu);
    order.push_back(i);
    threads.insert(std::this_thread::get_id());
  }, arg<int32_t>("i")));
  CommandTable table(std::move(v));
  std::atomic<int> replies{0};
  std::vector<Reply> unknown;
  {
    CommandThread thread(table);
    for (int i = 0; i < 50; ++i) {
      Invocation inv;
      inv.name = i == 25 ? "missing_one" : "record_call";
      json::Object args;
      args.set("i", json::Value(i));
      inv.args = json::Value(std::move(args));
      inv.responder = Responder([&](Reply r) {
        if (!r.ok) {
          std::lock_guard lock(mu);
          unknown.push_back(r);
        }
        ++replies;
      });
      thread.post(std::move(inv));
    }
  }
  EXPECT_EQ(replies.load(), 50);
  ASSERT_EQ(order.size(), 49u);
  for (size_t k = 1; k < order.size(); ++k) EXPECT_LT(order[k - 1], order[k]);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0], Reply::failure("Command missing_one not found"));
}

TEST(RecentBooks, WritesCompactObjectsInOrder) {
  EXPECT_EQ(*recent_books_to_json_text({}), "[]");
  std::vector<RecentBookInfo> books = {
      {"/b/One.parvel", "One", "Ann \"A\"", std::nullopt, "file"},
      {"/b/Two.parvel", "Two", "", std::string("/covers/two.png"), "db"},
  };
  EXPECT_EQ(*recent_books_to_json_text(books),
            R"([{"path":"/b/One.parvel","title":"One","author":"Ann \"A\"","cover":null,"source":"file"},)"
            R"({"path":"/b/Two.parvel","title":"Two","author":"","cover":"/covers/two.png","source":"db"}])");
}

}  // namespace
}  // namespace parvel::commands

namespace parvel::commands {
namespace {

// A request as the front ends read it: byte arrays go straight to bytes.
Reply call_request(const std::string& request) {
  auto v = json::parse_request(request);
  EXPECT_TRUE(v.ok()) << request;
  Invocation inv;
  inv.name = v->find("cmd")->as_string();
  inv.args = *v->find("args");
  inv.app = std::make_shared<FakeApp>();
  Reply out;
  inv.responder = Responder([&out](Reply r) { out = std::move(r); }, inv.name);
  route(probe_table(), std::move(inv));
  return out;
}

std::string byte_array(size_t n, unsigned last) {
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) s += std::to_string(i + 1 == n ? last : i % 256) + (i + 1 == n ? "]" : ", ");
  return s;
}

TEST(ArgumentReaders, LargeByteArraysOfARequestReachEveryReaderAsSent) {
  const std::string big = byte_array(3000, 9);
  // The byte argument, and a reader of any other type, see the same values.
  Reply bytes = call_request(R"({"cmd":"probe_bytes","args":{"value":)" + big + "}}");
  Reply json = call_request(R"({"cmd":"probe_json","args":{"value":)" + big + "}}");
  ASSERT_TRUE(bytes.ok) << bytes.text;
  EXPECT_EQ(bytes, json);
  EXPECT_EQ(bytes.text.substr(0, 12), "[0,1,2,3,4,5");
  EXPECT_EQ(bytes.text.substr(bytes.text.size() - 3), ",9]");
  // A value out of range is refused as the tree reader refuses it.
  EXPECT_EQ(call_request(R"({"cmd":"probe_bytes","args":{"value":)" + byte_array(3000, 256) + "}}"),
            Reply::failure(invalid("probe_bytes", "value", "invalid value: integer `256`, expected u8")));
  // A repeated key keeps its later value.
  EXPECT_EQ(call_request(R"({"cmd":"probe_bytes","args":{"value":)" + big + R"(,"value":[1]}})"),
            Reply::success("[1]"));
}

}  // namespace
}  // namespace parvel::commands
