/*
 * Checks three connected things: the counts of words, characters and pasted words taken from a
 * document's JSON text, the conversion of pasted marks between the interface form and the stored
 * form, and the statistics rows a book keeps from those counts. Small string builders nest into
 * each other to make the documents, text runs inside paragraphs inside a doc. Expected counts come
 * either from hand-worked tables or from a second counter run on the same input, the parsed tree
 * or the document model. The database tests plant wrong figures first, so that a recount that did
 * nothing would show. The document model takes its footnote setting from a separate call, which
 * has to come before each count and be put back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/clock.hpp"
#include "db/content_storage.hpp"
#include "db/counting.hpp"
#include "tiptap/counting.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

// Both arguments are pasted into the JSON as they stand, so t must already be escaped for a JSON
// string, and marks is a list of mark objects joined by commas. Empty marks leave the key out
// altogether instead of writing an empty array.
std::string text(const std::string& t, const std::string& marks = "") {
  std::string out = R"({"type":"text","text":")" + t + "\"";
  if (!marks.empty()) out += R"(,"marks":[)" + marks + "]";
  return out + "}";
}
std::string para(const std::string& inner) {
  return R"({"type":"paragraph","content":[)" + inner + "]}";
}
std::string doc(const std::string& blocks) {
  return R"({"type":"doc","content":[)" + blocks + "]}";
}
const std::string kPasted = R"({"type":"pasted"})";
const std::string kBold = R"({"type":"bold"})";
const std::string kBreak = R"({"type":"hardBreak"})";

// The argument is a raw JSON value and brings its own quotes if it is a string. That lets the
// cases pass 5, or a string that holds no JSON, as a note.
std::string footnote(const std::string& note_content_json_string) {
  return R"({"type":"footnoteRef","attrs":{"noteContent":)" + note_content_json_string + "}}";
}

// The JSON text with every object's keys in sorted order (key order is not
// part of what the conversions promise).
json::Value sort_value(const json::Value& v) {
  // Array order is kept, since it carries meaning: a comparison made through this still fails if
  // blocks, text runs or marks change places.
  if (v.is_array()) {
    json::Array a;
    for (const auto& e : v.as_array()) a.push_back(sort_value(e));
    return json::Value(std::move(a));
  }
  if (v.is_object()) {
    std::vector<std::pair<std::string, json::Value>> m;
    for (const auto& [k, e] : v.as_object()) m.emplace_back(k, sort_value(e));
    std::sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json::Object o;
    for (auto& [k, e] : m) o.push_unique(k, std::move(e));
    return json::Value(std::move(o));
  }
  return v;
}
// Text that does not parse records a failure but does not end the test; it comes back unchanged,
// so the caller's comparison still has something to print.
std::string sorted_keys(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? json::to_string(sort_value(*v)) : text;
}

}  // namespace

TEST(Counting, ContentTable) {
  // The raw string includes the outer quotes, so this is a JSON string literal whose value is
  // itself a whole document. Its text, "a note", is 2 words and 6 characters.
  const std::string note =
      R"("{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"a note\"}]}]}")";
  // The wanted counts stand in the order words, characters, pasted words.
  struct Case {
    const char* what;
    std::string content;
    bool footnotes;
    ContentCounts want;
  };
  // A paragraph boundary parts words but adds no character, while a hard break does both: 5 + 1 +
  // 5 = 11. A footnote reference also counts as one character, and with footnotes on the note adds
  // its own: 11 + 6 = 17 characters and 2 + 2 = 4 words. A paragraph without a content key counts
  // as one character, one with an empty array as none. A word that mixes own and pasted letters is
  // not a pasted word, so "abc" followed by pasted "def" gives 1 word and 0 pasted. Characters are
  // code points, not bytes.
  const Case cases[] = {
      {"two paragraphs", doc(para(text("Hello")) + "," + para(text("world"))), true, {2, 10, 0}},
      {"hard break", doc(para(text("Hello") + "," + kBreak + "," + text("world"))), true,
       {2, 11, 0}},
      {"empty paragraph", doc(R"({"type":"paragraph"})"), true, {0, 1, 0}},
      {"paragraph with empty content", doc(R"({"type":"paragraph","content":[]})"), true,
       {0, 0, 0}},
      {"word split by a mark", doc(para(text("Hel") + "," + text("lo", kBold))), true, {1, 5, 0}},
      {"pasted run", doc(para(text("I said ") + "," + text("one two three four five", kPasted))),
       true, {7, 30, 5}},
      {"pasted glued to own letters", doc(para(text("abc") + "," + text("def", kPasted))), true,
       {1, 6, 0}},
      {"pasted inside a word", doc(para(text("ab") + "," + text("X", kPasted) + "," + text("cd"))),
       true, {1, 5, 0}},
      {"pasted among other marks",
       doc(para(text("own ") + "," + text("pasted words", kBold + "," + kPasted))), true,
       {3, 16, 2}},
      {"footnote off", doc(para(text("Hello") + "," + footnote(note) + "," + text("world"))),
       false, {2, 11, 0}},
      {"footnote on", doc(para(text("Hello") + "," + footnote(note) + "," + text("world"))), true,
       {4, 17, 0}},
      {"footnote not JSON", doc(para(text("Hello") + "," + footnote(R"("{not json")") + "," +
                                     text("world"))),
       true, {2, 11, 0}},
      {"footnote not a string", doc(para(text("Hello") + "," + footnote("5") + "," + text("x"))),
       true, {2, 7, 0}},
      {"index marks add nothing",
       doc(para(text("Hel") + R"(,{"type":"indexMark"},{"type":"indexEnd"},)" + text("lo"))), true,
       {1, 5, 0}},
      {"a number", "5", true, {0, 1, 0}},
      {"an array", "[]", true, {0, 1, 0}},
      {"empty document", R"({"type":"doc","content":[]})", true, {0, 0, 0}},
      {"empty text", "", true, {0, 0, 0}},
      {"stored HTML", "<p>Hello <em>there</em></p><p>again</p>", true, {3, 16, 0}},
      {"neither JSON nor HTML", "Hello", true, {0, 0, 0}},
      {"trailing garbage", doc(para(text("Hello"))) + " x", true, {0, 0, 0}},
      {"unicode", doc(para(text("\xC3\xA9t\xC3\xA9\xE3\x80\x80\xE2\x80\x83 x"))), true, {2, 7, 0}},
      {"non-breaking space joins", doc(para(text("a\xC2\xA0" "b"))), true, {1, 3, 0}},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(count_document_content(tc.content, tc.footnotes), tc.want)
        << tc.what << ": got words/chars/pasted "
        << count_document_content(tc.content, tc.footnotes).words << "/"
        << count_document_content(tc.content, tc.footnotes).chars << "/"
        << count_document_content(tc.content, tc.footnotes).pasted_words;
    // The document model counts with the same rules (it is asked only about
    // documents, which are objects).
    auto parsed = json::parse(tc.content);
    // Stored HTML does not parse, and the number and the array are no objects, so those cases are
    // checked against the table alone.
    if (parsed.ok() && parsed->is_object()) {
      tiptap::set_count_footnotes(tc.footnotes);
      auto theirs = tiptap::count_doc_value(*parsed);
      EXPECT_EQ(theirs.words, static_cast<uint64_t>(tc.want.words)) << tc.what;
      EXPECT_EQ(theirs.chars, static_cast<uint64_t>(tc.want.chars)) << tc.what;
      EXPECT_EQ(theirs.pasted_words, static_cast<uint64_t>(tc.want.pasted_words)) << tc.what;
    }
  }
  // The setting outlives the calls that use it, so it is put back to true here; otherwise the last
  // case would decide how later tests in the same process count.
  tiptap::set_count_footnotes(true);
}

TEST(Counting, StoredPastedRangesCountAsPasted) {
  const std::string interface_form =
      doc(para(text("I said ") + "," + text("one two three", kPasted)));
  const std::string stored = content_for_storage(interface_form);
  // Without a real change of form the count below would only test the interface form again, so the
  // test stops here if the two are equal.
  ASSERT_NE(stored, interface_form);
  EXPECT_NE(stored.find("\"pastedText\""), std::string::npos);
  // The closing brace is part of the search: it matches the end of an interface mark,
  // {"type":"pasted"}.
  EXPECT_EQ(stored.find("\"pasted\"}"), std::string::npos);
  EXPECT_EQ(count_document_content(stored, true), (ContentCounts{5, 20, 3}));
}

TEST(Counting, PlainText) {
  // The tab counts as a character, but the carriage return and the line feed do not: a, tab, b and
  // c make 4. All three part words.
  EXPECT_EQ(count_words_in_text("a\tb\r\nc"), (TextCounts{3, 4}));
  EXPECT_EQ(count_words_in_text(""), (TextCounts{0, 0}));
  // Each space counts, also at the ends and in runs: 2 + 3 + 3 + 3 + 2 = 13.
  EXPECT_EQ(count_words_in_text("  one   two  "), (TextCounts{2, 13}));
  // The accented letter is two bytes but one character, and the final line feed adds nothing.
  EXPECT_EQ(count_words_in_text("caf\xC3\xA9\n"), (TextCounts{1, 4}));
}

TEST(ContentStorage, RoundTripOfPastedMarks) {
  const std::string interface_form =
      doc(para(text("Own ") + "," + text("pasted", kBold + "," + kPasted) + "," + text(" more")));
  const std::string stored = content_for_storage(interface_form);
  EXPECT_NE(stored.find("\"pastedText\""), std::string::npos) << stored;
  // The pasted run is bold too, so this also shows that the other mark survives and that the marks
  // keep their order, which sorting the keys does not hide.
  EXPECT_EQ(sorted_keys(content_from_storage(stored)), sorted_keys(interface_form));
  // Stored twice gives the same stored form.
  EXPECT_EQ(sorted_keys(content_for_storage(content_from_storage(stored))), sorted_keys(stored));
}

TEST(ContentStorage, PassesThroughWhatItDoesNotConvert) {
  // No pasted text: byte for byte, white space and key order included.
  const std::string spaced = "{ \"type\": \"doc\",  \"content\": [ ] }";
  EXPECT_EQ(content_for_storage(spaced), spaced);
  EXPECT_EQ(content_from_storage(spaced), spaced);
  // A marker in text that is not JSON: unchanged both ways.
  const std::string broken = "{\"pastedText\": \"pasted\" oops";
  // The text holds both the stored name and the interface name, so neither direction can pass just
  // because its marker is absent.
  EXPECT_EQ(content_for_storage(broken), broken);
  EXPECT_EQ(content_from_storage(broken), broken);
  // The writing marker without any pasted mark: unchanged.
  const std::string flag = "{ \"type\": \"doc\", \"attrs\": {\"pasted\": true}, \"content\": [] }";
  EXPECT_EQ(content_for_storage(flag), flag);
  // On reading, the marker makes the text compact even when nothing applies.
  EXPECT_EQ(content_from_storage("{ \"pastedText\" : 1 }"), "{\"pastedText\":1}");
}

class StatsTest : public parvel::db::testing::TempDirTest {};

TEST_F(StatsTest, OpenRecountsStoredCountsWithoutTouchingBaselines) {
  auto file = path("count.parvel");
  const std::string content = doc(para(text("Hello") + "," + footnote(
      R"("{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"a note\"}]}]}")") +
                                  "," + text("world")));
  {
    // Each block closes its connection before the next one opens the file, because the recount
    // under test happens on opening.
    Connection c = parvel::db::testing::open_file(file);
    // The content is spliced into the SQL between single quotes, which works only while the JSON
    // has no apostrophe. The planted count of 1/1 is wrong on purpose.
    ASSERT_TRUE(c.execute_batch("INSERT INTO documents (id, name, doc_type, content, created_at, "
                                "updated_at) VALUES ('s', 'Scene', 'scene', '" +
                                content +
                                "', 't', 't');"
                                "INSERT INTO document_stats VALUES ('s', 1, 1);"
                                "INSERT INTO doc_day_baseline (date, doc_id, words) VALUES "
                                "('2026-01-01', 's', 1);")
                    .ok());
  }
  {
    Connection c = parvel::db::testing::open_file(file);
    // Two own words and two in the note make 4; the characters are 5 + 1 for the reference + 6 for
    // the note + 5 = 17.
    EXPECT_EQ(*c.one<std::string>("SELECT word_count||'/'||char_count FROM document_stats"),
              "4/17");
    EXPECT_EQ(*c.one<int64_t>("SELECT words FROM doc_day_baseline"), 1);
    // The setting is stored after this open has recounted, so it shows in the counts at the next
    // open.
    ASSERT_TRUE(c.execute("INSERT INTO project_metadata VALUES ('count_footnotes', '0')").ok());
  }
  {
    Connection c = parvel::db::testing::open_file(file);
    EXPECT_EQ(*c.one<std::string>("SELECT word_count||'/'||char_count FROM document_stats"),
              "2/11");
    // With a date, the day's baseline moves with the count.
    ASSERT_TRUE(c.execute("UPDATE document_stats SET word_count = 10").ok());
    ASSERT_TRUE(recount_document_stats(c, std::string("2026-01-01")).ok());
    // The count falls from 10 to 2, so the baseline moves by -8, from 1 to -7, and may go below
    // zero. The distance between count and baseline stays 9, before (10 - 1) and after (2 + 7).
    EXPECT_EQ(*c.one<int64_t>("SELECT words FROM doc_day_baseline"), 1 + (2 - 10));
  }
}

TEST_F(StatsTest, EnsureFillsOnlyCountedTypes) {
  Connection c = parvel::db::testing::open_memory();
  const std::string content = doc(para(text("one two")));
  const char* types[] = {"scene", "chapter", "folder", "system_folder", "imported", "note", "part"};
  // The type also serves as identifier and name, so the rows read back below tell directly which
  // types were counted.
  for (const char* t : types)
    ASSERT_TRUE(c.execute("INSERT INTO documents (id, name, doc_type, content, created_at, "
                          "updated_at) VALUES (?1, ?1, ?1, ?2, 't', 't')",
                          t, content)
                    .ok());
  ASSERT_TRUE(ensure_document_stats(c).ok());
  auto rows = c.all<std::string>(
      "SELECT doc_id||':'||word_count||'/'||char_count FROM document_stats ORDER BY doc_id");
  // All the documents hold the same text, so only the type can explain why just two of them have a
  // row.
  EXPECT_EQ(*rows, (std::vector<std::string>{"chapter:2/7", "scene:2/7"}));
  // A second run adds nothing.
  ASSERT_TRUE(ensure_document_stats(c).ok());
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM document_stats"), 2);
}

// A content cell that is not UTF-8 text (bytes that are not UTF-8, a BLOB,
// a NULL) is counted as the mend of damaged rows stores it, so one damaged
// cell never stops the open's recount.
TEST_F(StatsTest, UnreadableContentIsCountedAsItsMendStoresIt) {
  Connection c = parvel::db::testing::open_memory();
  ASSERT_TRUE(c.execute("INSERT INTO documents (id, name, doc_type, content, created_at, "
                        "updated_at) VALUES ('a', 'a', 'scene', ?1, 't', 't'),"
                        "('b', 'b', 'scene', CAST(X'FF' AS TEXT), 't', 't'),"
                        "('c', 'c', 'scene', CAST(?1 AS BLOB), 't', 't')",
                        doc(para(text("one two"))))
                  .ok());
  // None of the three texts has 9 words, so a row that the recount skipped would keep its 9 and
  // fail below.
  ASSERT_TRUE(c.execute_batch("INSERT INTO document_stats VALUES ('a', 9, 9), ('b', 9, 9), ('c', 9, 9)").ok());
  ASSERT_TRUE(recount_document_stats(c, std::nullopt).ok());
  EXPECT_EQ(*c.count("SELECT word_count FROM document_stats WHERE doc_id = 'a'"), 2);
  // The byte FF is mended to the replacement character U+FFFD, so the expected figure is whatever
  // the counter gives for that character alone.
  EXPECT_EQ(*c.count("SELECT word_count FROM document_stats WHERE doc_id = 'b'"),
            count_document_content("\xEF\xBF\xBD", true).words);
  EXPECT_EQ(*c.count("SELECT word_count FROM document_stats WHERE doc_id = 'c'"), 2);
}

// Counting straight from the text and counting the parsed tree agree on every
// input, including the shapes that the text scan hands over to the tree.
TEST(Counting, TextScanAgreesWithParsedTree) {
  const std::vector<std::string> contents = {
      doc(para(text("plain words here"))),
      R"({"content":[{"text":"type last","type":"text"}],"type":"doc"})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a\u0020b\nc\td\u00a0e \ud83d\ude00 f\"g\\h"}]}]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"first","text":"second one"}]}]})",
      R"({"type":"doc","content":[{"type":"paragraph","attrs":{"level":1e3,"x":-0.5,"y":12345678901234567890},"content":[{"type":"text","text":"n"}]}]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":{"not":"an array"}},{"type":"text","text":5,"marks":[{"type":"pasted"}]}]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"ab","marks":[{"attrs":{"a":1},"type":"pasted"},{"type":"bold"}]},{"type":"text","text":"cd"}]}]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hi"},{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"note \\u00e9 words\"}]}]}"}},{"type":"text","text":"there"}]}]})",
      R"({"type":"doc","content":[5,"x",null,[],{},{"type":7,"content":[]},{"type":"paragraph","content":[{"type":"text","text":"z"}]}]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"indexMark","content":[{"type":"text","text":"hidden"}]},{"type":"text","text":"shown"}]}]})",
      R"({"type":"doc","type":"paragraph","content":[]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]},]})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]} )",
      R"({"type":"doc","content":[{"type":"text","text":"x"}]}})",
      R"({"type":"doc","content":[01]})",
      R"({"typ\u0065":"text","text":"escaped key"})",
      R"({"type":"te\u0078t","text":"escaped kind"})",
      "{\"type\":\"text\",\"text\":\"bad \xFF byte\"}",
      "{\"type\":\"text\",\"text\":\"ctrl \x01 char\"}",
      R"({"type":"text","text":"lone \udc00"})",
      "  " + doc(para(text("spaced"))) + "\n",
  };
  // Each of the 120 levels adds an object and an array, so with the outer document and the text
  // node the nesting is 2 + 240 + 1 = 243 deep. The two loops must run equally often for the
  // brackets to match.
  std::string deep = "{\"type\":\"doc\",\"content\":[";
  for (int i = 0; i < 120; ++i) deep += "{\"type\":\"b\",\"content\":[";
  deep += text("deep");
  for (int i = 0; i < 120; ++i) deep += "]}";
  deep += "]}";
  std::vector<std::string> all = contents;
  all.push_back(deep);
  for (const auto& c : all) {
    // The text inside a note matters only with footnotes on, so each input is counted both ways.
    for (bool fn : {false, true}) {
      auto parsed = json::parse(c);
      // Input the parser refuses is expected to count as all zeros, so the text scan may not keep
      // what it had counted before it met the error.
      ContentCounts tree = parsed.ok() ? count_document_value(*parsed, fn) : ContentCounts{};
      EXPECT_EQ(count_document_content(c, fn), tree) << c;
    }
  }
  // Byte mutations of a document with every node kind.
  const std::string base =
      R"({"type":"doc","content":[{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Title \u00e9"}]},)"
      R"({"type":"paragraph","content":[{"type":"text","text":"own words ","marks":[{"type":"bold"}]},{"type":"text","text":"pasted run","marks":[{"type":"pasted"}]},{"type":"hardBreak"},)"
      R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"text\",\"text\":\"n1 n2\"}]}"}},{"type":"indexMark"},{"type":"text","text":"end."}]}]})";
  // A fixed seed gives the same 3000 inputs on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The arithmetic is unsigned and wraps at 32 bits by definition. The low bits of such a
    // generator repeat after short cycles, so the lowest 8 are dropped.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // Mostly characters that matter to JSON: brackets, quotes, escapes and parts of numbers. There
  // is no "<" here or in the base document, so no mutation can turn into stored HTML, which is
  // counted although it does not parse and would break the expectation of zeros.
  const char alphabet[] = "{}[]\":, \\abtxe0u1-.";
  for (int i = 0; i < 3000; ++i) {
    // Each round starts from the untouched document, so damage stays at one to three edits and
    // many results are still near to valid JSON.
    std::string m = base;
    const int edits = 1 + static_cast<int>(next() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position is drawn again for every edit because erasing and inserting change the
      // length. The text cannot become empty, as at most three bytes are removed.
      const size_t at = next() % m.size();
      switch (next() % 3) {
        // The size is taken less one to leave out the string's terminating zero byte. The drawn
        // character may equal the one it replaces, so an edit can change nothing.
        case 0: m[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
        case 1: m.erase(at, 1); break;
        default: m.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
      }
    }
    auto parsed = json::parse(m);
    ContentCounts tree = parsed.ok() ? count_document_value(*parsed, true) : ContentCounts{};
    // Stops at the first disagreement and prints the mutated text, where the loop over the fixed
    // inputs goes on and reports each one.
    ASSERT_EQ(count_document_content(m, true), tree) << m;
  }
}
