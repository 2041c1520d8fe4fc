// The kit sources shipped with the program keep the conventions the build
// relies on: every variant reads, every beat's label is a label of the setup
// of that variant, every style merges, and beat notes begin on the line after
// "- Notes:".
#include <gtest/gtest.h>

#include <algorithm>

#include "genre_kits/kit_codex.hpp"
#include "genre_kits/kit_pages.hpp"
#include "genre_kits/kit_setup.hpp"
#include "genre_kits/kit_style.hpp"
#include "genre_kits/kit_text.hpp"

using namespace parvel::genre_kits;
namespace fs = std::filesystem;

namespace {
const fs::path kShipped = fs::path(PARVEL_SOURCE_DIR) / "docs" / "affiliate-bonus" / "kits";
}  // namespace

TEST(ShippedKits, EveryVariantReadsAndKeepsTheConventions) {
  // The checklist lies in "_shared", beside the kit folders, so it is read once before the loop. A
  // failed ASSERT in this test ends it and leaves the later kits unchecked, while a failed EXPECT
  // lets the run go on.
  ASSERT_TRUE(read_kit_text(kShipped / "_shared" / "launch-checklist.md").ok());
  for (const GenreKit& kit : kit_table()) {
    const fs::path folder = kShipped / kit.slug;
    SCOPED_TRACE(std::string(kit.slug));
    auto style = load_kit_style(folder);
    EXPECT_TRUE(style.ok()) << style.error();
    // load_kit_style accepts a folder without the file and gives the default style, so the check
    // above cannot tell that a shipped kit lost its design.
    EXPECT_TRUE(fs::exists(folder / "style.json"));
    auto codex = parse_kit_codex(*read_kit_text(folder / "codex.md"));
    EXPECT_TRUE(codex.ok()) << codex.error();
    bool has_note = false;
    for (const auto& e : fs::directory_iterator(folder / "notes")) has_note |= e.path().extension() == ".md";
    EXPECT_TRUE(has_note);
    for (const KitVariant& variant : kit_variants(kit, folder)) {
      SCOPED_TRACE(variant.title);
      auto setup = parse_kit_setup(*read_kit_text(folder / "setup.md"), variant.key);
      // The beats below are matched against setup->labels, so a setup that does not parse ends the
      // test here.
      ASSERT_TRUE(setup.ok()) << setup.error();
      for (const char* file : {"front-matter.md", "back-matter.md"}) {
        auto pages = parse_kit_pages(*read_kit_text(folder / file), variant.key);
        EXPECT_TRUE(pages.ok()) << file << ": " << pages.error();
      }
      // A variant with no outline, such as "bring", has no beats to check.
      if (!variant.outline_path) continue;
      const std::string text = *read_kit_text(*variant.outline_path);
      auto outline = parse_kit_outline(text);
      ASSERT_TRUE(outline.ok()) << outline.error();
      for (const KitBeat& beat : outline->beats) {
        const bool known = std::any_of(setup->labels.begin(), setup->labels.end(),
                                       [&](const KitLabel& l) { return l.name == beat.label; });
        EXPECT_TRUE(known) << beat.name << " has label " << beat.label;
      }
      for (std::string_view line : kit_lines(text)) {
        // A line such as "- Notes: Open late", or one with a space after the colon, starts with
        // the marker but is not equal to it, and fails.
        if (line.starts_with("- Notes:")) EXPECT_EQ(line, "- Notes:") << "notes begin on the next line";
      }
    }
  }
}
