// The codex export record, the project root, picture lookups and colours.
#include <gtest/gtest.h>

#include "codex_export/codex_common.hpp"
#include "export_support.hpp"
#include "json/record.hpp"
#include "typst_engine/book_world.hpp"

namespace parvel::codex_export {
namespace {

namespace fs = std::filesystem;

TEST(CodexColour, NormalisedToSixLowerCaseDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {" #F0a ", "#ff00aa"}, {"A1b2C3", "#a1b2c3"}, {"#A1b2C3", "#a1b2c3"}, {"##abc", "#8a7a63"},
      {"red", "#8a7a63"},    {"", "#8a7a63"},       {"12345", "#8a7a63"},  {"#12345g", "#8a7a63"},
      {"\u3000#abc\n", "#aabbcc"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(normalize_role_color(in), want) << in;
}

TEST(CodexProjectRoot, TakenFromTheOpenFileOnly) {
  CodexBook book;
  book.project_root = "/somewhere/the/interface/chose";
  EXPECT_EQ(codex_book_with_project_root(book, std::nullopt).project_root, "");
  EXPECT_EQ(codex_book_with_project_root(book, fs::path("/books/saga/saga.parvel")).project_root, "/books/saga");
  EXPECT_EQ(codex_book_with_project_root(book, fs::path("saga.parvel")).project_root, "");
}

TEST(CodexPictures, FoundByLastNameInTheImageFoldersOnly) {
  test_support::PictureProject project;
  project.add("ada.png", test_support::grey_png(4, 4));
  fs::create_directories(project.assets / "folder.png");
  const fs::path want = project.assets / "ada.png";
  for (const char* name : {"ada.png", "/elsewhere/ada.png", "C:\\Pictures\\ada.png", "../x/ada.png"}) {
    typst_engine::file_root_cell().reset();
    auto found = resolve_project_image(project.root(), name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(*found, want);
    EXPECT_EQ(typst_engine::file_root_cell(), std::optional<std::string>("/")) << "root recorded for the world";
  }
  for (const char* name : {"", "folder.png", "missing.png", "ada.png/"})
    EXPECT_FALSE(resolve_project_image(project.root(), name).has_value()) << name;
  EXPECT_FALSE(resolve_project_image("", "ada.png").has_value());
}

TEST(CodexBookRecord, DefaultsAndFailuresOfTheArgument) {
  auto minimal = json::from_text_a<CodexBook>(R"({"title":"Saga","entries":[{"name":"Ada","portrait":null}]})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_EQ(minimal->subtitle, "");
  EXPECT_FALSE(minimal->front_matter);
  EXPECT_FALSE(minimal->entries[0].portrait.has_value());

  auto groups = json::from_text_a<SheetEntry>(R"({"name":"Ada","groups":[{},[]],"extra":1})");
  ASSERT_TRUE(groups.ok()) << groups.error();
  ASSERT_EQ(groups->groups.size(), 2u);
  EXPECT_TRUE(groups->groups[1].fields.empty());

  const std::pair<const char*, const char*> failures[] = {
      {R"({"title":"Saga"})", "missing field `entries`"},
      {R"({"title":1,"entries":[]})", "invalid type: "},
      {R"(["Saga"])", "expected struct CodexBook with 5 elements"},
      {R"({"title":"S","entries":[{"name":"A","appears_in":[{"name":"c","count":-1}]}]})", "invalid value: "},
      {R"({"title":"S","entries":[{"name":"A","appears_in":[["c",1,2]]}]})", "fewer elements in array"},
  };
  // A key given twice in stored text.
  auto twice = json::from_text_a<CodexBook>(R"({"title":"S","entries":[{"name":"A","name":"B"}]})");
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("duplicate field `name`"), std::string::npos) << twice.error();
  for (auto [text, want] : failures) {
    // As the command surface reads it: from the parsed request.
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    auto r = json::from_value<CodexBook>(*parsed);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find(want), std::string::npos) << text << " -> " << r.error();
  }
}

}  // namespace
}  // namespace parvel::codex_export
