// A kit's "style.json" laid over the default book style.
#include "genre_kits/kit_style.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/file_io.hpp"

using namespace parvel;
using namespace parvel::genre_kits;
using parvel::test_support::TempDir;

namespace {

// Styles are compared through their compact text, so two styles are equal here when they are
// written the same, and a failure prints both.
std::string default_text() { return theme_config::style_to_compact(theme_config::default_project_style()); }

// The default style's JSON form with one member replaced.
std::string default_with(std::string_view key, json::Value value) {
  // The value goes through style_from_value and back to text, so the expected string comes from
  // the same writer as the style under test, and 12.5 for "body_size_pt" cannot differ by number
  // format alone.
  json::Value v = theme_config::style_to_value(theme_config::default_project_style());
  v.as_object().set(std::string(key), std::move(value));
  auto s = theme_config::style_from_value(v);
  EXPECT_TRUE(s.ok()) << s.error();
  return theme_config::style_to_compact(*s);
}

}  // namespace

TEST(LoadKitStyle, OverridesAndFailures) {
  TempDir t;
  const std::string file = (t.path / "style.json").string();
  auto load = [&](std::optional<std::string_view> text) {
    // Each call starts without the file, so nullopt means a folder with no style.json whatever an
    // earlier call wrote. Removing an absent file is no error.
    std::filesystem::remove(t.path / "style.json");
    if (text) {
      EXPECT_TRUE(platform::write_file(t.path / "style.json", *text).ok());
    }
    return load_kit_style(t.path);
  };

  // No file and an empty object both give the default style.
  for (auto text : {std::optional<std::string_view>(), std::optional<std::string_view>("{}")}) {
    auto s = load(text);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(theme_config::style_to_compact(*s), default_text());
  }

  auto one = load(R"({"body_size_pt": 12.5})");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(theme_config::style_to_compact(*one), default_with("body_size_pt", 12.5));

  // Two keys of a nested record change; its other keys keep their defaults.
  auto nested = load(R"({"book_metadata": {"language": "de", "is_fiction": false}})");
  ASSERT_TRUE(nested.ok()) << nested.error();
  auto want = theme_config::default_project_style();
  want.book_metadata.language = "de";
  want.book_metadata.is_fiction = false;
  EXPECT_EQ(theme_config::style_to_compact(*nested), theme_config::style_to_compact(want));

  // An unknown key fails the load and is named by its dotted path. In the third case the known key
  // "body_size_pt" beside it does not save the file.
  const struct {
    std::string_view text, error;
  } failures[] = {
      {R"({"body_fnt": 1})", "no setting \"body_fnt\""},
      {R"({"chapter_header": {"number_formt": "roman"}})", "no setting \"chapter_header.number_formt\""},
      {R"({"body_size_pt": 12, "body_size_pt2": 1})", "no setting \"body_size_pt2\""},
  };
  for (const auto& f : failures) {
    auto s = load(f.text);
    ASSERT_FALSE(s.ok()) << f.text;
    EXPECT_EQ(s.error(), file + ": " + std::string(f.error));
  }

  // What the merge lets through, the style reader judges, with the path in front.
  for (std::string_view text : {R"({"body_size_pt": "big"})", R"({"chapter_header": [1]})", "[]", "{", "\xff"}) {
    auto s = load(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_TRUE(s.error().starts_with(file + ": ")) << s.error();
    // The 2 counts the ": " after the path, so a bare prefix with no message behind it fails.
    EXPECT_GT(s.error().size(), file.size() + 2) << text;
  }
}

TEST(MergeStyleOverrides, ObjectsMergeOtherValuesReplace) {
  auto parse = [](std::string_view t) { return json::parse(t).value(); };
  const struct {
    std::string_view base, overlay, want;
  } cases[] = {
      {R"({"a":1,"b":{"c":2,"d":3},"e":[1,2,3]})", R"({"e":[9],"b":{"d":4}})", R"({"a":1,"b":{"c":2,"d":4},"e":[9]})"},
      {R"({"a":null})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
      {R"({"a":{"x":1}})", R"({"a":true})", R"({"a":true})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
  };
  // In the first case "b" merges key by key and keeps "c" at 2, while the array "e" is replaced
  // whole; the base's key order stays though the overlay names "e" first. A null has no keys to
  // check against, so the second case takes {"x":1} as it is.
  for (const auto& c : cases) {
    json::Value base = parse(c.base);
    ASSERT_TRUE(merge_style_overrides(base, parse(c.overlay), "").ok()) << c.overlay;
    EXPECT_EQ(json::to_string(base), c.want) << c.overlay;
  }
  json::Value base = parse(R"({"a":{"b":{"c":1}}})");
  // The last argument goes in front of the path in the message: "root" and the keys a, b, x give
  // "root.a.b.x".
  EXPECT_EQ(merge_style_overrides(base, parse(R"({"a":{"b":{"x":1}}})"), "root").error(), "no setting \"root.a.b.x\"");
}
