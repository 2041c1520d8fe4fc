// Reading compile requests, and the character filters.
#include <gtest/gtest.h>

#include "compile/char_filters.hpp"
#include "compile/compile_request.hpp"
#include "json/value.hpp"

namespace parvel::compile {
namespace {

// Spliced unquoted into larger texts as a nested value, so it has to stay one complete JSON
// object. The positional form further down uses it unchanged as the fifth element.
const char* kMeta =
    R"({"title":"T","subtitle":"","author":"A","publisher":"","language":"en","year":"2026","is_fiction":true})";
// Leaves out paper_size, manuscript_format and omit_struck_text on purpose: the first test reads
// their defaults through it. The three keys it does hold can't be thinned out, as an options
// object without project_mode is refused.
const char* kOptions = R"({"scenes_on_new_page":false,"include_toc":true,"project_mode":"fiction"})";

// The extra text lands after the closing brace of overrides and before the last brace, so a
// non-empty one must begin with a comma, as in ,"docx_variant":null. An empty one gives a request
// of just the seven required keys.
std::string request_with(const std::string& extra) {
  return std::string(R"({"format":"pdf","target":"print","theme_id":"t","output_path":"/tmp/x.pdf","metadata":)") +
         kMeta + R"(,"options":)" + kOptions + R"(,"overrides":{})" + extra + "}";
}

// Keeps two kinds of failure apart: text that isn't JSON fails the test here, while a refusal by
// the record reader goes back to the caller as an error. Texts passed in must therefore be
// well-formed JSON, even those meant to be refused.
Result<CompileRequest> read(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return json::from_value<CompileRequest>(*v);
}

TEST(CompileRequestTest, SevenRequiredKeysAndDefaults) {
  auto r = read(request_with(""));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->format, ExportFormat::Pdf);
  EXPECT_FALSE(r->theme_config);
  EXPECT_FALSE(r->project_images_dir);
  EXPECT_FALSE(r->custom_fonts_dir);
  EXPECT_FALSE(r->indesign_style_map);
  // Left out means unset, which differs from an empty list: a later test sends [] and gets a list
  // that is present and empty.
  EXPECT_FALSE(r->include_ids);
  EXPECT_EQ(r->docx_variant, DocxVariant::Word);
  EXPECT_TRUE(r->citation_sources.empty());
  EXPECT_EQ(r->options.paper_size, paper::PaperSize::A4);
  EXPECT_FALSE(r->options.manuscript_format);
  EXPECT_FALSE(r->options.omit_struck_text);
}

TEST(CompileRequestTest, ReadingFailures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Values are checked as they are met, before the search for missing keys: {"target":"nope"}
  // lacks format too, yet the error is about the variant. Names match by exact case, so PDF is
  // unknown. The misspelt outputpath is passed over and shows up as the missing output_path.
  const Case cases[] = {
      {"{}", "missing field `format`"},
      {std::string(R"({"format":"PDF"})"), "unknown variant `PDF`, expected one of `epub`, `pdf`, `pdfa`, `docx`"},
      {request_with(R"(,"docx_variant":null)"), "invalid type: null, expected string or map"},
      {request_with(R"(,"citation_sources":null)"), "invalid type: null, expected a sequence"},
      {std::string(R"({"format":"pdf","target":"print","theme_id":"t","output_path":"o","metadata":)") + kMeta +
           R"(,"options":)" + kOptions + R"(,"overrides":[]})",
       "invalid type: sequence, expected a map"},
      {std::string(R"({"format":"pdf","target":"print","theme_id":"t","output_path":"o","metadata":)") + kMeta +
           R"(,"options":)" + kOptions + R"(,"overrides":{"a":1}})",
       "invalid type: integer `1`, expected a string"},
      {std::string(R"({"format":"pdf","target":"print","theme_id":"t","outputpath":"o","metadata":)") + kMeta +
           R"(,"options":)" + kOptions + R"(,"overrides":{}})",
       "missing field `output_path`"},
      {std::string(R"({"target":"nope"})"),
       "unknown variant `nope`, expected one of `generic`, `kindle`, `apple`, `kobo`, `print`"},
      {request_with(R"(,"docx_variant":"x")"), "unknown variant `x`, expected `word` or `indesign`"},
      {std::string(R"({"format":"pdf","target":"print","theme_id":"t","output_path":"o","metadata":)") + kMeta +
           R"(,"options":{"scenes_on_new_page":false,"include_toc":true,"a":1},"overrides":{}})",
       "missing field `project_mode`"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// In the array form the position replaces the key. Seven required values and two nulls, nine in
// all, are enough; with eight the reader gives up and names the full length of 14. So the ninth
// must be written out even when null, and the last five may be left off.
TEST(CompileRequestTest, ArrayFormAndNestedRecords) {
  auto nine = read(std::string(R"(["pdf","print","t","o",)") + kMeta + "," + kOptions + R"(,{},null,null])");
  ASSERT_TRUE(nine.ok()) << nine.error();
  auto eight = read(std::string(R"(["pdf","print","t","o",)") + kMeta + "," + kOptions + R"(,{},null])");
  ASSERT_FALSE(eight.ok());
  EXPECT_EQ(eight.error(), "invalid length 8, expected struct CompileRequest with 14 elements");

  // The unknown keys format2 and paper are ignored. The style map has no heading3, and the reader
  // fills in "Subheading 3" instead of refusing the map.
  auto r = read(request_with(R"(,"include_ids":[],"indesign_style_map":{"body":"b","body_first":"","chapter_title":"",)"
                             R"("subheading":"","scene_break":"","block_quote":"","verse":"","attribution":"",)"
                             R"("inset":"","written_note":"","conversation":"","letter_text":"","list_bullet":"",)"
                             R"("list_number":""},"format2":1,"paper":{"a4":null})"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->include_ids);
  EXPECT_TRUE(r->include_ids->empty());
  EXPECT_EQ(r->indesign_style_map->heading3, "Subheading 3");

  // An enum value may also come as a map of one key with a null value, so {"letter":null} reads
  // like "letter".
  auto paper = json::from_value<CompileOptions>(*json::parse(R"({"scenes_on_new_page":false,"include_toc":true,)"
                                                             R"("project_mode":"m","paper_size":{"letter":null}})"));
  ASSERT_TRUE(paper.ok()) << paper.error();
  EXPECT_EQ(paper->paper_size, paper::PaperSize::Letter);
}

TEST(CharFiltersTest, Table) {
  EXPECT_EQ(ascii_alphanumerics_only("Heading 1-b_c"), "Heading1bc");
  EXPECT_EQ(ascii_alphanumerics_only("Überschrift"), "berschrift");
  EXPECT_EQ(ascii_alphanumerics_only("Ωμέγα"), "");
  EXPECT_EQ(isbn_chars_only("978-0-306 40615-x X q １"), "978030640615xX");
  // Letters and numbers of any script count here, which is why ² and ½ stay while the comma,
  // hyphen and spaces go.
  EXPECT_EQ(keep_alphanumerics("Ré-sumé, Ωμ 東京 x² ½!"), "RésuméΩμ東京x²½");
  EXPECT_EQ(lowercase_alnum_key("The  Title!"), lowercase_alnum_key("the title"));
  // The lower case of İ is i plus the combining dot U+0307. That mark is neither letter nor digit,
  // so its presence shows that filtering comes before lowering.
  EXPECT_EQ(lowercase_alnum_key("İ"), "i\u0307");
  // The last Σ becomes σ and not the word-final ς: characters are lowered one by one, without
  // regard to their place in the word.
  EXPECT_EQ(lowercase_alnum_key("ΟΔΟΣ"), "οδοσ");
  EXPECT_EQ(lowercase_alnum_key("!?"), "");
  EXPECT_EQ(leading_alphanumerics("90s kids"), "90s");
  EXPECT_EQ(leading_alphanumerics("'tis"), "");
  EXPECT_EQ(leading_letters("ab9c"), "ab");
  EXPECT_EQ(leading_letters("été!"), "été");
  for (auto f : {ascii_alphanumerics_only, isbn_chars_only, keep_alphanumerics, lowercase_alnum_key,
                 leading_alphanumerics, leading_letters})
    EXPECT_EQ(f(""), "");
}

}  // namespace
}  // namespace parvel::compile
