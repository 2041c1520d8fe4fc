// The record engine: every case runs through the three sources (parsed value,
// text reader A, text reader B) and must agree, apart from the differences
// that belong to text (positions, repeated keys, long arrays, enumerations of
// the wrong kind, syntax).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/shared_records.hpp"

namespace test_records {

using namespace parvel;

// The declared names are matched case for case, so "Endnote" is refused while "endnote" reads.
// With two names the refusal says "expected `footnote` or `endnote`"; a longer list switches to
// the "expected one of" wording.
enum class NoteStyle { Footnote, Endnote };
PARVEL_JSON_ENUM(NoteStyle,
    variant(NoteStyle::Footnote, "footnote"),
    variant(NoteStyle::Endnote, "endnote"))

enum class Fit { Cover, Contain };
// The braces after "cover" hold an extra spelling accepted on reading. It counts as a name in the
// refusal message, listed right after the name it belongs to, which is why this two-value
// enumeration gets the "one of" wording with three entries.
PARVEL_JSON_ENUM(Fit, variant(Fit::Cover, "cover", {"fill"}), variant(Fit::Contain, "contain"))

struct Notes {
  NoteStyle style = NoteStyle::Footnote;
};
// Because the single field has a default, both {} and [] are valid notes, and ["endnote"] is the
// array form with the style given.
PARVEL_JSON_RECORD(Notes, "NotesConfig", field("style", &Notes::style, Default(NoteStyle::Footnote)))

struct Background {
  std::string image;
  Fit fit = Fit::Cover;
  // The width of the member sets the accepted range: 255 reads, while 256 and -1 are refused as
  // invalid values instead of wrapping round.
  uint8_t presence = 100;
  float inset = 0.25f;
  std::optional<std::string> text_color;
};
// Shows the three ways to declare a default: Default() gives the empty value of the type (empty
// string, null), Default(x) gives x, and DefaultFn calls a function. Since no field lacks one, {}
// and [] both read as a complete record. A default stands in for an absent key only; an explicit
// null for image or inset is still a type error.
PARVEL_JSON_RECORD(Background, "PageBackgroundConfig",
    field("image", &Background::image, Default()),
    field("fit", &Background::fit, Default(Fit::Cover)),
    field("presence", &Background::presence, Default(100)),
    field("inset", &Background::inset, DefaultFn([] { return 0.25f; })),
    field("text_color", &Background::text_color, Default()))

// A required key after defaulted ones, an optional key without a default and a
// nested record.
struct Holder {
  // The initializer differs from the declared default of 11.0 on purpose of neither reader: an
  // object without "size" reads as 11.0, so what counts on reading is the declaration in the
  // macro.
  float size = 0;
  std::optional<std::string> note;
  Notes notes;
  std::vector<Background> pages;
};
// Field order here is also the array form's position order, so moving a line changes what
// [12,null,["endnote"]] means and which length the errors name. Leaving "note" out of an object
// gives null, but the array form has to spell it out because it has no declared default.
PARVEL_JSON_RECORD(Holder, "Holder",
    field("size", &Holder::size, Default(11.0f)),
    field("note", &Holder::note),
    field("notes", &Holder::notes),
    field("pages", &Holder::pages, Default()))

struct Strict {
  std::string a;
  std::optional<std::string> b;
};
// Same as a plain record except that an undeclared key is an error listing the declared names,
// where the other records here skip such a key.
PARVEL_JSON_RECORD_STRICT(Strict, "Strict",
    field("a", &Strict::a),
    field("b", &Strict::b))

}  // namespace test_records

namespace parvel::json {
namespace {

using namespace test_records;
using namespace parvel::shared;

// One case: the input, and either the compact text of what it reads as or the
// error of the value path. Text paths give the same error followed by a
// position, unless `text_error` names what text says instead.
struct Case {
  // A row is a success case when error is empty, whatever result holds, so failure rows must fill
  // in error and success rows leave it empty.
  std::string input;
  std::string result;  // compact text when reading succeeds
  std::string error;   // value path error
  std::string text_error = "";
};

// The record type cannot be deduced from the table, so callers name it. A failed ASSERT returns
// from this function only: the remaining rows of that table are skipped, but the calling test goes
// on to its next table.
template <class T>
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Attaches the input to each failure message of this pass, since the line number alone would
    // not tell which row failed.
    SCOPED_TRACE(c.input);
    auto parsed = parse(c.input);
    // The input must be well-formed JSON even in failure rows, because the value path needs a
    // parsed value to start from. Malformed text belongs in run_text_cases.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto by_value = from_value<T>(*parsed);
    auto by_a = from_text_a<T>(c.input);
    auto by_b = from_text_b<T>(c.input);
    if (c.error.empty()) {
      // These three are ASSERT, not EXPECT, because the lines below dereference the results.
      ASSERT_TRUE(by_value.ok()) << by_value.error();
      ASSERT_TRUE(by_a.ok()) << by_a.error();
      ASSERT_TRUE(by_b.ok()) << by_b.error();
      EXPECT_EQ(to_compact(*by_value), c.result);
      EXPECT_EQ(to_compact(*by_a), c.result);
      EXPECT_EQ(to_compact(*by_b), c.result);
      // Writing and reading again gives the same record.
      auto again = from_text_b<T>(to_pretty(*by_value));
      // The second reading goes through the indented writer, so each success row also covers
      // to_pretty and shows that defaults filled in on the first reading are written out and
      // accepted again.
      ASSERT_TRUE(again.ok()) << again.error();
      EXPECT_EQ(to_compact(*again), c.result);
      // The value form holds floats widened to double, so a success row must use floats that are
      // exact in binary, such as 0.25 or 12.5. With 1.2 this line would print 1.2000000476837158
      // and differ from the compact text.
      EXPECT_EQ(to_string(to_value(*by_value)), c.result);
    } else {
      ASSERT_FALSE(by_value.ok());
      EXPECT_EQ(by_value.error(), c.error);
      // An empty text_error means that text reports the same words as the value path.
      std::string text = c.text_error.empty() ? c.error : c.text_error;
      ASSERT_FALSE(by_a.ok());
      ASSERT_FALSE(by_b.ok());
      // The 9 is the length of " at line ". For "missing field `title`", 21 characters, the first
      // 30 of the message are compared, which proves that a position follows without fixing its
      // numbers. Exact positions are checked in run_text_cases.
      EXPECT_EQ(by_a.error().substr(0, text.size() + 9), text + " at line ") << by_a.error();
      // Compares whole messages, so the two readers must also agree on line and column.
      EXPECT_EQ(by_b.error(), by_a.error());
    }
  }
}

TEST(RecordRead, CompileMeta) {
  // Seven values without brackets, so that rows can wrap them as they are or append more. The
  // record has nine positions and the last two have defaults, so seven is the shortest array that
  // reads; six stops with "invalid length 6".
  const std::string seven = R"("T","S","A","P","en","2024",false)";
  // With ten values the value path knows the full count and reports it, while text stops after the
  // ninth and sees the tenth as trailing characters. Undeclared keys such as "isbn" are dropped
  // and not written back. A wrong type is reported even when other required keys are absent, and
  // among absent keys the first in declared order is named.
  run_cases<CompileMeta>({
      {"{" R"("title":"T","subtitle":"S","author":"A","publisher":"P","language":"en","year":"2024","is_fiction":false,"isbn":"x","cover_image_path":"y")" "}",
       R"({"title":"T","subtitle":"S","author":"A","publisher":"P","language":"en","year":"2024","is_fiction":false,"author_photo_path":"","contact_info":""})", ""},
      {"[" + seven + "]",
       R"({"title":"T","subtitle":"S","author":"A","publisher":"P","language":"en","year":"2024","is_fiction":false,"author_photo_path":"","contact_info":""})", ""},
      {R"(["T","S","A","P","en","2024"])", "", "invalid length 6, expected struct CompileMeta with 9 elements"},
      {"[]", "", "invalid length 0, expected struct CompileMeta with 9 elements"},
      {"[" + seven + R"(,"p","c","x"])", "", "invalid length 10, expected fewer elements in array",
       "trailing characters"},
      {"{}", "", "missing field `title`"},
      {R"({"title":"T","subtitle":"S","author":"A","publisher":"P","language":"en"})", "", "missing field `year`"},
      {R"({"title":"T","year":5})", "", "invalid type: integer `5`, expected a string"},
      {R"({"title":null})", "", "invalid type: null, expected a string"},
      {R"({"title":"T","is_fiction":"yes"})", "", "invalid type: string \"yes\", expected a boolean"},
      {R"("meta")", "", "invalid type: string \"meta\", expected struct CompileMeta"},
      {"null", "", "invalid type: null, expected struct CompileMeta"},
      {"5.5", "", "invalid type: floating point `5.5`, expected struct CompileMeta"},
  });
}

TEST(RecordRead, NewBurst) {
  // The range and type errors differ: 1.5 is the wrong type for an integer, while
  // 9223372036854775808, one above the largest signed 64-bit number, is the right type with an
  // invalid value. The "place" key in the first row is absent from the expected output.
  run_cases<NewBurst>({
      {R"({"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":1,"words_removed":-2,"chars_added":3,"chars_removed":4,"place":"notes"})",
       R"({"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":1,"words_removed":-2,"chars_added":3,"chars_removed":4,"pasted_words":0,"pasted_chars":0})", ""},
      {R"({"at":"t","doc_id":"d","kind":"edit","words_added":1,"words_removed":2,"chars_added":3,"chars_removed":4})",
       "", "missing field `doc_name`"},
      {R"({"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":1.5})", "",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":9223372036854775808})", "",
       "invalid value: integer `9223372036854775808`, expected i64"},
  });
  // The table compares written text, and "place" is not written for this record, so the member has
  // to be looked at directly. The input says "notes", yet the member keeps "draft": the key is
  // treated as undeclared.
  auto b = from_value<NewBurst>(*parse(R"({"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":1,"words_removed":2,"chars_added":3,"chars_removed":4,"place":"notes"})"));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->place, "draft");
}

TEST(RecordRead, SheetRecords) {
  // Keys match exactly, so "Long" and "longer" are both skipped and long stays false. The array
  // form may stop after two values because the third has a default, but an explicit null for it is
  // refused.
  run_cases<SheetField>({
      {R"({"label":"Age","value":"30"})", R"({"label":"Age","value":"30","long":false})", ""},
      {R"({"label":"Age","value":"30","Long":true,"longer":1})", R"({"label":"Age","value":"30","long":false})", ""},
      {R"(["Age","30"])", R"({"label":"Age","value":"30","long":false})", ""},
      {R"(["Age"])", "", "invalid length 1, expected struct SheetField with 3 elements"},
      {R"(["a","b",true,1])", "", "invalid length 4, expected fewer elements in array", "trailing characters"},
      {R"({"label":"Age"})", "", "missing field `value`"},
      {R"({"value":"x"})", "", "missing field `label`"},
      {R"({"label":"a","value":"b","long":null})", "", "invalid type: null, expected a boolean"},
      {R"({"label":"a","value":3})", "", "invalid type: integer `3`, expected a string"},
  });
  // Elements of one list may mix forms: the first field is an object, the second an array, and
  // both are written back as objects. An empty object is not taken for an empty list.
  run_cases<SheetGroup>({
      {"{}", R"({"title":"","fields":[]})", ""},
      {"[]", R"({"title":"","fields":[]})", ""},
      {R"({"fields":[{"label":"a","value":"b"},["c","d",true]]})",
       R"({"title":"","fields":[{"label":"a","value":"b","long":false},{"label":"c","value":"d","long":true}]})", ""},
      {R"({"fields":{}})", "", "invalid type: map, expected a sequence"},
      {R"({"fields":[{"label":"a"}]})", "", "missing field `value`"},
  });
  // 4294967295 is the largest unsigned 32-bit number; one more, or -1, is an invalid value, not an
  // invalid type.
  run_cases<SheetAppearance>({
      {R"({"name":"Ch 1","count":4294967295})", R"({"name":"Ch 1","count":4294967295})", ""},
      {R"({"name":"Ch 1"})", "", "missing field `count`"},
      {R"({"name":"Ch 1","count":-1})", "", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"Ch 1","count":4294967296})", "", "invalid value: integer `4294967296`, expected u32"},
  });
  run_cases<SheetEntry>({
      {R"({"name":"Ann","aliases":["A"],"portrait":null,"appears_in":[{"name":"c","count":2}]})",
       R"({"name":"Ann","section":"","role":"","role_color":"","summary":"","description":"","aliases":["A"],"portrait":null,"identity":[],"groups":[],"gallery":[],"appears_in":[{"name":"c","count":2}]})", ""},
      {R"({"name":"Ann","aliases":["A",1]})", "", "invalid type: integer `1`, expected a string"},
      {R"({"section":"x"})", "", "missing field `name`"},
  });
}

TEST(RecordRead, TimelineRecords) {
  // A whole number is accepted for a floating-point key and written back with a fraction, so 3
  // becomes 3.0. The optional keys without a default can be left out of an object, but the array
  // needs seven of its eight positions.
  run_cases<NewTimelineEvent>({
      {R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":3})",
       R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":3.0,"plotline_id":null,"document_id":null,"end_sort_key":null,"linked_entry_ids":null})", ""},
      // The linked entries are the JSON text of a list, as the interface sends it.
      {R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":-1.5,"end_sort_key":2,"linked_entry_ids":"[\"a\", \"b\"]"})",
       R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":-1.5,"plotline_id":null,"document_id":null,"end_sort_key":2.0,"linked_entry_ids":"[\"a\", \"b\"]"})", ""},
      {R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":1,"linked_entry_ids":["a"]})", "",
       "invalid type: sequence, expected a string"},
      // Only the declared default may be left off the array form.
      {R"(["t","d","l",1])", "", "invalid length 4, expected struct NewTimelineEvent with 8 elements"},
      {R"(["t","d","l",1,null,null])", "", "invalid length 6, expected struct NewTimelineEvent with 8 elements"},
      {R"(["t","d","l",1,null,null,null])",
       R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":1.0,"plotline_id":null,"document_id":null,"end_sort_key":null,"linked_entry_ids":null})", ""},
      {R"(["t","d","l",1,null,null,null,null])",
       R"({"title":"t","description":"d","story_date_label":"l","story_sort_key":1.0,"plotline_id":null,"document_id":null,"end_sort_key":null,"linked_entry_ids":null})", ""},
  });
  // A variant may also be given as an object whose one key is the variant and whose value is null.
  // It is written back as a plain string, and any other value, such as true, is refused.
  run_cases<TimelinePageSpec>({
      {R"({"paper":{"letter":null},"landscape":false,"margin_mm":10})",
       R"({"paper":"letter","landscape":false,"margin_mm":10.0})", ""},
      {R"({"paper":{"letter":true},"landscape":false,"margin_mm":10})", "", "invalid type: boolean `true`, expected unit"},
      {R"({"paper":"fit","landscape":true,"margin_mm":10})", R"({"paper":"fit","landscape":true,"margin_mm":10.0})", ""},
  });
  // "gap" is a required string, not an optional one, so leaving it out and passing null both fail,
  // with different messages.
  run_cases<OutlineEvent>({
      {R"({"title":"t","date":"d","document":"doc","characters":"c","notes":"n"})", "", "missing field `gap`"},
      {R"({"title":"t","date":"d","gap":null,"document":"doc","characters":"c","notes":"n"})", "",
       "invalid type: null, expected a string"},
  });
  // One faulty element fails the whole list. The message carries no element index, so the third
  // element's missing title reads the same as that of a lone record.
  run_cases<std::vector<NewTimelineEvent>>({
      {R"([{"title":"a","description":"","story_date_label":"","story_sort_key":1},{"title":"b","description":"","story_date_label":"","story_sort_key":2},{"description":"","story_date_label":"","story_sort_key":3}])",
       "", "missing field `title`"},
  });
  run_cases<TimelinePageSpec>({
      {R"({"paper":"a4","landscape":true,"margin_mm":12.5})", R"({"paper":"a4","landscape":true,"margin_mm":12.5})", ""},
      {R"({"paper":"A4","landscape":true,"margin_mm":1})", "",
       "unknown variant `A4`, expected one of `fit`, `a4`, `letter`"},
  });
  // The array form also works for records nested inside an object.
  run_cases<OutlinePlotline>({
      {R"({"name":"p","events":[["t","d","g","doc","c","n"]]})",
       R"({"name":"p","events":[{"title":"t","date":"d","gap":"g","document":"doc","characters":"c","notes":"n"}]})", ""},
      {R"({"name":"p"})", "", "missing field `events`"},
      {R"({"name":"p","events":[{"title":"t"}]})", "", "missing field `date`"},
  });
}

TEST(RecordRead, Enumerations) {
  // For a value of the wrong kind the value path can name what it found, while text only says
  // "expected value". The same split applies to objects with no key or with two. When the kind
  // fits but the name or the inner value is wrong, both give the same message.
  run_cases<ExportFormat>({
      {R"("pdfa")", R"("pdfa")", ""},
      {R"({"docx":null})", R"("docx")", ""},
      {R"("PDF")", "", "unknown variant `PDF`, expected one of `epub`, `pdf`, `pdfa`, `docx`"},
      {R"({"docx":1})", "", "invalid type: integer `1`, expected unit"},
      {R"({"docx":null,"pdf":null})", "", "invalid value: map, expected map with a single key",
       "expected value"},
      {"{}", "", "invalid value: map, expected map with a single key", "expected value"},
      {"3", "", "invalid type: integer `3`, expected string or map", "expected value"},
      {"null", "", "invalid type: null, expected string or map", "expected value"},
      {"[]", "", "invalid type: sequence, expected string or map", "expected value"},
  });
  run_cases<DocxVariant>({
      {R"("Word")", "", "unknown variant `Word`, expected `word` or `indesign`"},
  });
  // Fixes the numeric order as well as the names: pdf is 1 and pdfa is 2, so reordering the
  // enumeration fails here. It also shows that "pdfa" is not taken for its prefix "pdf".
  EXPECT_EQ(static_cast<int>(*from_value<ExportFormat>(Value("pdf"))), 1);
  EXPECT_EQ(static_cast<int>(*from_value<ExportFormat>(Value("pdfa"))), 2);
  // An alias reads; the declared name is written.
  EXPECT_EQ(to_compact(*from_text_b<Fit>(R"("fill")")), R"("cover")");
}

TEST(RecordRead, DefaultsOptionalsAndNumbers) {
  // Number kinds convert one way: the integer 1 reads as the float 1.0, but 50.0 is refused for an
  // integer field although it is whole. Numbers inside strings are refused for both.
  run_cases<Background>({
      {"{}", R"({"image":"","fit":"cover","presence":100,"inset":0.25,"text_color":null})", ""},
      {"[]", R"({"image":"","fit":"cover","presence":100,"inset":0.25,"text_color":null})", ""},
      {R"({"presence":255,"inset":1,"text_color":"#fff","fit":{"contain":null}})",
       R"({"image":"","fit":"contain","presence":255,"inset":1.0,"text_color":"#fff"})", ""},
      {R"({"presence":256})", "", "invalid value: integer `256`, expected u8"},
      {R"({"presence":-1})", "", "invalid value: integer `-1`, expected u8"},
      {R"({"presence":50.0})", "", "invalid type: floating point `50.0`, expected u8"},
      {R"({"presence":"50"})", "", "invalid type: string \"50\", expected u8"},
      {R"({"inset":"1"})", "", "invalid type: string \"1\", expected f32"},
      {R"({"inset":null})", "", "invalid type: null, expected f32"},
      {R"({"image":null})", "", "invalid type: null, expected a string"},
      {R"({"fit":"Cover"})", "", "unknown variant `Cover`, expected one of `cover`, `fill`, `contain`"},
  });
  // 1e39 is above the largest 32-bit float, about 3.4e38, so narrowing gives infinity and reading
  // still succeeds. Integers differ here: out of range is an error for them.
  auto b = from_text_b<Background>(R"({"inset":1e39})");
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(std::isinf(b->inset) && b->inset > 0);
  auto neg = from_value<Background>(*parse(R"({"inset":-1e39})"));
  EXPECT_TRUE(std::isinf(neg->inset) && neg->inset < 0);
}

TEST(RecordRead, ArrayFormNamesFirstRequiredPosition) {
  // The reported length is the first position that is absent and has no default, not the number of
  // values given. For [] position 0 is filled with 11.0 and reading stops at 1, the same answer as
  // for [12]; [12,null] gets as far as 2.
  run_cases<Holder>({
      // Position 0 has a default and position 1 is optional without one.
      {"[]", "", "invalid length 1, expected struct Holder with 4 elements"},
      {"[12]", "", "invalid length 1, expected struct Holder with 4 elements"},
      {"[12,null]", "", "invalid length 2, expected struct Holder with 4 elements"},
      {R"([12,null,["endnote"]])", R"({"size":12.0,"note":null,"notes":{"style":"endnote"},"pages":[]})", ""},
      {R"({"notes":{}})", R"({"size":11.0,"note":null,"notes":{"style":"footnote"},"pages":[]})", ""},
      {R"({"note":"x"})", "", "missing field `notes`"},
      // A faulty value is reported before a missing key.
      {R"({"pages":[{"presence":300}]})", "", "invalid value: integer `300`, expected u8"},
      {R"({"notes":["endnote","footnote"]})", "", "invalid length 2, expected fewer elements in array",
       "trailing characters"},
      {R"({"notes":{"style":"endnote","Style":1,"other":{"a":[{"b":[]}]}}})",
       R"({"size":11.0,"note":null,"notes":{"style":"endnote"},"pages":[]})", ""},
  });
}

TEST(RecordRead, StrictRecordsRefuseUnknownKeys) {
  // "Extra" is refused even though the required key has been read and is valid; the absent
  // optional "b" still reads as null.
  run_cases<Strict>({
      {R"({"a":"x"})", R"({"a":"x","b":null})", ""},
      {R"({"a":"x","Extra":1})", "", "unknown field `Extra`, expected `a` or `b`"},
  });
}

TEST(RecordRead, ReplyRecordsReadBackWhatTheyWrite) {
  // An absent "doc_id" and an explicit null read alike, and both are written as null, so the
  // output does not keep the difference.
  run_cases<ExportWarning>({
      {R"({"kind":"k","message":"m","doc_id":null})", R"({"kind":"k","message":"m","doc_id":null})", ""},
      {R"({"kind":"k","message":"m"})", R"({"kind":"k","message":"m","doc_id":null})", ""},
      {R"({"kind":"k"})", "", "missing field `message`"},
  });
  run_cases<PreflightIssue>({
      {R"(["missing_image","Ch 1","a.png"])", R"({"kind":"missing_image","document":"Ch 1","src":"a.png"})", ""},
      {R"(["missing_image"])", "", "invalid length 1, expected struct PreflightIssue with 3 elements"},
  });
  run_cases<AvailableFont>({
      {R"({"id":"lora","display":"Lora","asset_url":"u","css_stack":"Lora, serif","variants":["regular"]})",
       R"({"id":"lora","display":"Lora","asset_url":"u","css_stack":"Lora, serif","variants":["regular"]})", ""},
      {R"({"id":"lora","display":"Lora","asset_url":"u","css_stack":"s","variants":"regular"})", "",
       "invalid type: string \"regular\", expected a sequence"},
  });
  run_cases<WritingBurst>({
      {R"({"id":-7,"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":1,"words_removed":2,"chars_added":3,"chars_removed":4,"pasted_words":5,"pasted_chars":6,"place":"draft"})",
       R"({"id":-7,"at":"t","doc_id":"d","doc_name":"n","kind":"edit","words_added":1,"words_removed":2,"chars_added":3,"chars_removed":4,"pasted_words":5,"pasted_chars":6,"place":"draft"})", ""},
  });
  run_cases<CodexBook>({
      {R"({"title":"B","entries":[]})", R"({"title":"B","subtitle":"","entries":[],"front_matter":false,"project_root":""})", ""},
      {R"({"title":"B"})", "", "missing field `entries`"},
  });
  // Unlike an optional field, "detail" is left out of the output when the kind carries none, not
  // written as null. The kinds are capitalised and matched exactly, so "backup" fails.
  run_cases<RecoverySource>({
      {R"({"kind":"Backup","detail":"b.zip"})", R"({"kind":"Backup","detail":"b.zip"})", ""},
      {R"({"kind":"Unrecoverable"})", R"({"kind":"Unrecoverable"})", ""},
      {R"({"kind":"backup"})", "", "unknown variant `backup`, expected one of `Snapshot`, `Backup`, `PartialRepair`, `Unrecoverable`"},
  });
}

// ---- What only text can say ----

struct TextCase {
  // The error here is the complete message with its position, unlike in Case.
  std::string input;
  std::string error;
};

// Each input must fail in both readers with the identical message. There is no value path, since
// much of this input does not parse at all.
template <class T>
void run_text_cases(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    auto a = from_text_a<T>(c.input);
    auto b = from_text_b<T>(c.input);
    ASSERT_FALSE(a.ok()) << c.input;
    EXPECT_EQ(a.error(), c.error) << c.input;
    ASSERT_FALSE(b.ok()) << c.input;
    EXPECT_EQ(b.error(), c.error) << c.input;
  }
}

TEST(RecordText, PositionsAndTextOnlyFailures) {
  run_text_cases<SheetField>({
      {"{}", "missing field `label` at line 1 column 2"},
      {"{\n  \"label\": \"a\",\n  \"label\" : \"b\"}", "duplicate field `label` at line 3 column 11"},
      {R"({"label":"a","value":"b","long":true,"long":true})", "duplicate field `long` at line 1 column 44"},
      {R"(["a"])", "invalid length 1, expected struct SheetField with 3 elements at line 1 column 5"},
      {R"(["a","b",true,1])", "trailing characters at line 1 column 15"},
      {R"(["a","b",true,])", "trailing comma at line 1 column 15"},
      {R"(["a","b",])", "trailing comma at line 1 column 10"},
      {R"({"label":"a","value":"b",})", "trailing comma at line 1 column 26"},
      {R"({"label":"a","value":"b"} x)", "trailing characters at line 1 column 27"},
      {R"({"label":"a","value":"b","x":[1 2]})", "expected `,` or `]` at line 1 column 33"},
      {R"({"label":"a","value":"b","x":"unclosed})", "EOF while parsing a string at line 1 column 39"},
      {R"({"label":nul})", "expected ident at line 1 column 13"},
      {R"({"label":"a","value":"b","long":tru)", "EOF while parsing a value at line 1 column 35"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \t\r\n", "EOF while parsing a value at line 2 column 0"},
      {"\"lora\"", "invalid type: string \"lora\", expected struct SheetField at line 1 column 6"},
      {"\f{}", "expected value at line 1 column 1"},
  });
  // An object standing for a variant must close right after its null: a second key is reported at
  // column 24, the end of that null, and not at the comma behind it.
  run_text_cases<Notes>({
      {R"({"style":3})", "expected value at line 1 column 10"},
      {R"({"style":{}})", "expected value at line 1 column 11"},
      {R"({"style":{"endnote":null,"x":null}})", "expected value at line 1 column 24"},
      {R"({"style":{1:null}})", "invalid type: integer `1`, expected variant identifier at line 1 column 12"},
      {R"({"style":"Endnote"})", "unknown variant `Endnote`, expected `footnote` or `endnote` at line 1 column 19"},
  });
  // Once an optional value starts with "n" it must be the full word null; "nul" fails at the comma
  // in column 12 instead of falling back to reading a string.
  run_text_cases<Holder>({
      {R"({"note":nul,"notes":{}})", "expected ident at line 1 column 12"},
  });
}

TEST(RecordText, NestingBudget) {
  // An undeclared key's value is skipped without taking levels.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  auto skipped = from_text_b<Notes>(R"({"other":)" + deep + "}");
  EXPECT_TRUE(skipped.ok()) << skipped.error();
  // Values that are read take one level per object or array.
  std::string values;
  // Builds 126 arrays around one object, 127 levels in all, which is within the limit by itself.
  for (int k = 0; k < 126; ++k) values += "[";
  values += "{\"label\":\"a\",\"value\":\"b\"}";
  for (int k = 0; k < 126; ++k) values += "]";
  // The two typed lists add two levels to those 127, giving 129. The failure shows that typed
  // containers and plain values draw on the same budget.
  auto ok = from_text_b<std::vector<std::vector<Value>>>("[[" + values + "]]");
  EXPECT_FALSE(ok.ok());
  // The compared 24 characters are exactly the words of the message, so the position is left out.
  EXPECT_EQ(ok.error().substr(0, 24), "recursion limit exceeded");
  // Pins the exact limit: 127 nested arrays read, and wrapping them once more, for 128, fails.
  std::string fits = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(from_text_b<Value>(fits).ok());
  EXPECT_FALSE(from_text_b<Value>("[" + fits + "]").ok());
}

TEST(RecordText, ReaderBChecksDecodedStrings) {
  // Byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it. Reader
  // A lets this through. Reader B reports column 13, the closing quote, so the check comes after
  // the whole string is read, and columns count bytes.
  const std::string bad = "{\"label\":\"\xC3\x28\",\"value\":\"b\"}";
  auto a = from_text_a<SheetField>(bad);
  ASSERT_TRUE(a.ok()) << a.error();
  auto b = from_text_b<SheetField>(bad);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "invalid unicode code point at line 1 column 13");
  // Skipped values are not decoded, so they are not checked.
  EXPECT_TRUE(from_text_b<SheetField>("{\"label\":\"a\",\"value\":\"b\",\"x\":\"\xFF\"}").ok());
}

TEST(RecordText, RepeatedKeyOnValuePathKeepsLaterValue) {
  const std::string text = R"({"label":"a","value":"b","label":"c"})";
  EXPECT_EQ(from_text_b<SheetField>(text).error(), "duplicate field `label` at line 1 column 33");
  // This input cannot be a row of run_cases, which expects all three sources to succeed or all to
  // fail: here text refuses the second "label" while the value path reads "c".
  auto v = from_value<SheetField>(*parse(text));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->label, "c");
}

// ---- Writers ----

TEST(RecordWrite, CompactPrettyAndValueForms) {
  // Quotes and the tab must come out escaped, while the two bytes of the accented letter pass
  // through unchanged. The expected text leaves the raw literal for those bytes because escapes
  // are not interpreted inside one.
  ExportWarning w{"missing_image", "Image \"a.png\"\tnot found \xC3\xA9", std::nullopt};
  EXPECT_EQ(to_compact(std::vector<ExportWarning>{w}),
            R"([{"kind":"missing_image","message":"Image \"a.png\"\tnot found )" "\xC3\xA9" R"(","doc_id":null}])");
  std::vector<CustomFontInfo> fonts{{"lora", "Lora", {"regular", "bold"}, "asset://x"}};
  EXPECT_EQ(to_pretty(fonts),
            "[\n"
            "  {\n"
            "    \"stem\": \"lora\",\n"
            "    \"display\": \"Lora\",\n"
            "    \"variants\": [\n"
            "      \"regular\",\n"
            "      \"bold\"\n"
            "    ],\n"
            "    \"asset_url\": \"asset://x\"\n"
            "  }\n"
            "]");
  // An empty list stays on one line in the indented form, at the top level and as a field.
  EXPECT_EQ(to_pretty(std::vector<SheetGroup>{}), "[]");
  EXPECT_EQ(to_pretty(SheetGroup{}), "{\n  \"title\": \"\",\n  \"fields\": []\n}");
  // Value form widens floats; text forms print the 32-bit number.
  TimelinePageSpec spec{TimelinePaper::Letter, false, 1.2f};
  EXPECT_EQ(to_compact(spec), R"({"paper":"letter","landscape":false,"margin_mm":1.2})");
  EXPECT_EQ(to_string(to_value(spec)), R"({"paper":"letter","landscape":false,"margin_mm":1.2000000476837158})");
  // JSON has no NaN, so both writers put null and keep the key. Such output does not read back
  // into a plain float field, which refuses null.
  spec.margin_mm = NAN;
  EXPECT_EQ(to_compact(spec), R"({"paper":"letter","landscape":false,"margin_mm":null})");
  EXPECT_TRUE(to_value(spec).find("margin_mm")->is_null());
}

TEST(RecordWrite, RecoverySource) {
  EXPECT_EQ(to_compact(RecoverySource::snapshot("s1")), R"({"kind":"Snapshot","detail":"s1"})");
  EXPECT_EQ(to_compact(RecoverySource::partial_repair()), R"({"kind":"PartialRepair"})");
  EXPECT_EQ(to_string(to_value(RecoverySource::unrecoverable())), R"({"kind":"Unrecoverable"})");
  // This form is separate from the JSON one: the kind, then the detail quoted in parentheses, or
  // the bare kind when there is none. Quotes, backslashes and line breaks in the detail are
  // escaped, so the result stays on one line.
  EXPECT_EQ(diagnostic_text(RecoverySource::backup("a \"b\"\\\n")), "Backup(\"a \\\"b\\\"\\\\\\n\")");
  EXPECT_EQ(diagnostic_text(RecoverySource::unrecoverable()), "Unrecoverable");
}

TEST(RecordWrite, CodexImportPreviewRoundTrip) {
  // The inner braces fill one entry by member order, ending with the already_here flag. The empty
  // detail is still written as "", in contrast to the absent detail of a recovery source.
  CodexImportPreview p{"Book", {{"1", "Ann", "People", "", true}}};
  std::string text = to_compact(p);
  EXPECT_EQ(text, R"({"book":"Book","entries":[{"id":"1","name":"Ann","section":"People","detail":"","already_here":true}]})");
  auto back = from_text_b<CodexImportPreview>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(to_compact(*back), text);
}

}  // namespace
}  // namespace parvel::json
