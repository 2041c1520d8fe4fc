/*
 * These tests call the text, JSON and folder collectors with short inputs and compare the complete
 * result where order and duplicates matter. Many pairs of checks sit side by side because similar
 * collectors treat empty pieces, blanks or bad items differently. Parsers that can fail return a
 * result whose ok() is tested before the value or error is used, or which is dereferenced directly
 * when success is expected. The last test works on real files in a temporary folder, and the
 * others need no disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "db/collections.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;

using Strings = std::vector<std::string>;
using Views = std::vector<std::string_view>;

TEST(Collections, SafeFileStem) {
  // Outer blanks and dots are removed, and characters such as ':' , '?' and tab become '-'. A name
  // with nothing left, like "...", falls back to "Untitled".
  const std::pair<std::string, std::string> cases[] = {
      {"  My: Book?  ", "My- Book-"}, {"...", "Untitled"},     {"", "Untitled"},
      {"con", "con_"},                {"Com3", "Com3_"},       {"COM4", "COM4"},
      {"LPT1.txt", "LPT1.txt"},       {"NULL", "NULL"},        {"a\tb", "a-b"},
      {"Über", "Über"},               {std::string(100, 'x'), std::string(80, 'x')},
      {" .a. ", "a"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(safe_file_stem(in), want) << in;
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "\xE4\xB8\xAD";
  // The length limit counts characters, not bytes: 80 characters of three bytes each make 240
  // bytes, so no character is cut in half.
  EXPECT_EQ(safe_file_stem(chinese).size(), 240u);
}

TEST(Collections, CommaSeparatedIntegers) {
  EXPECT_EQ(*collect_comma_separated_integers("10, 20,30 ,40"), (std::vector<int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(*collect_comma_separated_integers("+5"), std::vector<int64_t>{5});
  EXPECT_EQ(*collect_comma_separated_integers("-9223372036854775808"),
            std::vector<int64_t>{INT64_MIN});
  // An empty piece, a trailing comma or a value one past the int64 maximum fails the whole list;
  // no partial list is returned.
  for (const char* bad : {"1,,2", "1,2,", "-", "", "9223372036854775808", "1 2", "0x10"})
    EXPECT_FALSE(collect_comma_separated_integers(bad).ok()) << bad;
}

TEST(Collections, TextPieces) {
  // A blank line splits pieces, and a single newline inside a piece becomes a space.
  EXPECT_EQ(collect_nonempty_pieces("A\n\nB\nC"), (Strings{"A", "B C"}));
  // The split takes the first two newlines; the third belongs to the next piece and becomes its
  // leading space.
  EXPECT_EQ(collect_nonempty_pieces("A\n\n\nB"), (Strings{"A", " B"}));
  EXPECT_EQ(collect_nonempty_pieces("\n\n\n\n"), Strings{});
  // The carriage returns keep the two newlines from being adjacent, so this stays one piece with a
  // space for each line end.
  EXPECT_EQ(collect_nonempty_pieces("A\r\n\r\nB"), (Strings{"A  B"}));
  // Inner runs of blanks shrink to one space and blank pieces vanish.
  EXPECT_EQ(collect_semicolon_pieces("Smith,  John ; ; Doe"), (Strings{"Smith, John", "Doe"}));
  // Here the pieces are trimmed but an empty one keeps its place.
  EXPECT_EQ(collect_kit_entries(" a , ,b", ','), (Strings{"a", "", "b"}));
  // The first string gives nothing. Labels pair with strings by index, so "Name" goes with
  // "Anna.", which loses its final period.
  EXPECT_EQ(collect_kit_formatted_strings({"x", "Anna.", "note"}, {"", "Name", ""}),
            (Strings{"Name: Anna", "note"}));
  EXPECT_EQ(collect_kit_formatted_strings({"x", "...", ""}, {}), (Strings{""}));
  // A plain selector gives two rules, one for a descendant and one for the element itself. The one
  // with a pseudo-class gives the descendant form alone.
  EXPECT_EQ(collect_rtl_formatted_rules("p, a:hover"),
            (Strings{".se-rtl p", "p.se-rtl", ".se-rtl a:hover"}));
  EXPECT_EQ(collect_descendant_selectors("p, , h2", "em"), (Strings{"p em", " em", "h2 em"}));
  auto mirror = [](std::string_view d) -> std::optional<std::string> {
    if (d.find("left") == std::string_view::npos) return std::nullopt;
    return std::string("text-align: right");
  };
  EXPECT_EQ(collect_rtl_alignment_rules("color: red; text-align: left", mirror),
            Strings{"text-align: right"});
  const std::string uuid = "0123abcd-0000-4000-8000-00000000abcd";
  // "x.png" is skipped because its stem is not a UUID. A space before the colon is accepted, and a
  // repeated name is reported again.
  EXPECT_EQ(collect_image_file_names("{\"src\" : \"" + uuid + ".png\",\"src\":\"x.png\",\"src\":\"" +
                                     uuid + ".png\"}"),
            (Strings{uuid + ".png", uuid + ".png"}));
}

TEST(Collections, LinesAndWords) {
  EXPECT_EQ(collect_lines_until_fence("title: A\nstatus: x\n---\nbody"),
            (Views{"title: A", "status: x"}));
  EXPECT_EQ(collect_lines_until_fence("---\nx"), Views{});
  // The fence is recognised with blanks around it.
  EXPECT_EQ(collect_lines_until_fence("a\n --- \nb"), Views{"a"});
  // With no fence every line is returned, without its carriage return, and the final newline adds
  // no empty line.
  EXPECT_EQ(collect_lines_until_fence("a\r\nb\n"), (Views{"a", "b"}));
  EXPECT_EQ(collect_docx_split_pieces("word", '/'), Views{"word"});
  EXPECT_EQ(collect_docx_split_pieces("/a//b/", '/'), (Views{"a", "b"}));
  EXPECT_EQ(collect_whitespace_separated_numbers("0.5 0.25  1"), (std::vector<double>{0.5, 0.25, 1.0}));
  // A word that is not a number is skipped, unlike in the comma-separated parser, where it fails
  // the list.
  EXPECT_EQ(collect_whitespace_separated_numbers("0.5 x 1e0"), (std::vector<double>{0.5, 1.0}));
  // Each star is a cut, and empty pieces stay because they record a star at the start or end. The
  // dot is escaped so that it matches literally in a pattern.
  EXPECT_EQ(escape_wildcard_pieces("*.md"), (Strings{"", "\\.md"}));
  EXPECT_EQ(escape_wildcard_pieces("a*b*"), (Strings{"a", "b", ""}));
  const std::string page =
      "Copyright \xC2\xA9 2020\n  Copyright \xC2\xA9 Me\nBody\nCopyright \xC2\xA9 again";
  EXPECT_EQ(collect_kit_setup_lines(page), (Views{"Body", "Copyright \xC2\xA9 again"}));
  EXPECT_EQ(collect_lines_without_copyright(page), Views{"Body"});
  EXPECT_EQ(collect_font_name_words("Garamond Italic"), Views{"Garamond"});
  EXPECT_EQ(collect_font_name_words("Oblique Sans OBLIQUE"), Views{"Sans"});
  // The units end with a zero, so even an empty text gives one unit.
  EXPECT_EQ(collect_utf16_units(""), std::vector<uint16_t>{0});
  // A character beyond U+FFFF takes two units: U+1F600 becomes 0xD83D and 0xDE00.
  EXPECT_EQ(collect_utf16_units("a\xF0\x9F\x98\x80"), (std::vector<uint16_t>{'a', 0xD83D, 0xDE00, 0}));
}

TEST(Collections, PastedRangesAndTargets) {
  auto at = json::parse("[[0, 4], [4, 4], [6, 12], [2, 5, 7], \"x\", [1], [1.0, 3], [-1, 2]]");
  ASSERT_TRUE(at.ok());
  // The text length is 10. [4, 4] is empty, [6, 12] runs past the end, and the rest have a wrong
  // shape, a fraction type or a negative start. Bad ranges are dropped without failing the others.
  EXPECT_EQ(collect_pasted_ranges(*at, 10),
            (std::vector<PastedRange>{{0, 4, std::nullopt}, {2, 5, 7}}));
  auto rows = collect_strs_in_list(export_target_table(), {"kobo", "generic", "kobo", "none"});
  // Rows follow the table and not the request, so a repeated name gives one row and an unknown one
  // gives none.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->name, "generic");
  EXPECT_EQ(rows[1]->name, "kobo");
  EXPECT_EQ(collect_targets_named(export_target_table(), "apple").size(), 1u);
  EXPECT_TRUE(collect_targets_named(export_target_table(), "Apple").empty());
}

TEST(Collections, CommandListArguments) {
  auto args = json::parse(R"({"contents":"text","bytes":[1,256],"empty":[],"palette":null,"ids":["a","b"]})");
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(command_arg_error("duplicate_documents", "missing", *args).error(),
            "invalid args `missing` for command `duplicate_documents`: command duplicate_documents "
            "missing required key missing");
  EXPECT_EQ(*command_arg_error("duplicate_documents", "ids", *args), (Strings{"a", "b"}));
  auto text = command_arg_error("count_documents", "contents", *args);
  ASSERT_FALSE(text.ok());
  // Only the start of the message is compared, so the wording of the type error may change.
  EXPECT_EQ(text.error().rfind("invalid args `contents` for command `count_documents`: ", 0), 0u);
  // 256 does not fit in a byte, so the list is refused and not wrapped to 0.
  EXPECT_FALSE(command_arg_error_b("upload_image_bytes", "bytes", *args).ok());
  EXPECT_TRUE(command_arg_error_b("upload_image_bytes", "empty", *args)->empty());
  // Null is not accepted as an empty list; the next check shows that [] is.
  EXPECT_FALSE(command_arg_error("convert_story_dates", "palette", *args).ok());
  EXPECT_TRUE(command_arg_error("convert_story_dates", "empty", *args)->empty());
  EXPECT_EQ(command_arg_error("c", "", *args).error(),
            "invalid args `` for command `c`: command c has an argument with no name with a "
            "non-optional value");
  // The flag marks a bytes payload, which is an error even though "ids" is present and valid.
  EXPECT_EQ(command_arg_error("c", "ids", *args, true).error(),
            "invalid args `ids` for command `c`: command c expected a value for key ids but the "
            "IPC call used a bytes payload");
}

class CollectionsDirTest : public parvel::db::testing::TempDirTest {};

TEST_F(CollectionsDirTest, FolderListings) {
  // Two font names differ only in case, so the counts below need a case-sensitive file system. Ten
  // files are written.
  for (const char* n : {"01-opening.md", "9.md", "00-notes.md", "intro.md", "02.MD", "03.markdown",
                        ".hidden", "ebgaramond-regular.ttf", "EBGaramond-Regular.ttf",
                        "ebgaramond-regular.otf"})
    std::ofstream(dir_ / n) << "x";
  // A set, because the order in which a folder is read is not defined.
  auto names = [](std::vector<std::filesystem::path> paths) {
    std::set<std::string> out;
    for (const auto& p : paths) out.insert(p.filename().string());
    return out;
  };
  // A leading number above zero is required here, so "00-notes.md" and "intro.md" are left out;
  // the kit listing takes both.
  EXPECT_EQ(names(collect_ebook_dir_entries(dir_)), (std::set<std::string>{"01-opening.md", "9.md"}));
  EXPECT_EQ(names(collect_kit_dir_entries(dir_)),
            (std::set<std::string>{"01-opening.md", "9.md", "00-notes.md", "intro.md"}));
  EXPECT_EQ(collect_font_dir_entries(dir_), Strings{"ebgaramond-regular.ttf"});
  EXPECT_TRUE(collect_font_dir_entries(dir_ / "missing").empty());
  // Nine of the ten files: ".hidden" is left out.
  EXPECT_EQ(collect_dir_entries_for_sort(dir_).size(), 9u);
  // a.md was never created, so names come from the path text alone. "/" has no file name and gives
  // nothing.
  EXPECT_EQ(collect_byte_slices_as_strings({dir_ / "a.md", "/"}), Strings{"a.md"});
  auto backups = collect_dir_entries(dir_, [](std::string_view n) { return n == "9.md"; });
  ASSERT_EQ(backups.size(), 1u);
}
