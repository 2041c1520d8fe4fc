// Recent books' covers: the title and author of the book style, the cover or
// the title page's picture reduced to a small JPEG.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>

#include "db/project_db.hpp"
#include "fonts/builtin.hpp"
#include "platform/picture/picture.hpp"
#include "recent_covers/recent_covers.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel;
using namespace parvel::recent_covers;
namespace fs = std::filesystem;

namespace {

// A picture file of the given size (its format from the extension).
void write_picture(const fs::path& file, int w, int h, int bands = 3) {
  (void)platform::open_picture_bytes("");  // starts the picture library
  // An image made by vips belongs to the caller. The cast result holds its own reference to its
  // source, so `img` can be released before `u8` is written.
  VipsImage* img = nullptr;
  ASSERT_EQ(vips_black(&img, w, h, "bands", bands, nullptr), 0);
  VipsImage* u8 = nullptr;
  ASSERT_EQ(vips_cast_uchar(img, &u8, nullptr), 0);
  g_object_unref(img);
  ASSERT_EQ(vips_image_write_to_file(u8, file.c_str(), nullptr), 0);
  g_object_unref(u8);
}

// Gathers six bits per character and gives out a byte once eight are there. For "TWFu", T is 19
// and W is 22: after both, acc is 1238 with 12 bits, and 1238 >> 4 is 77, the letter M. Any
// character outside the alphabet ends the decoding, which is how the "=" padding is handled.
std::string base64_decode(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) break;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

class RecentCovers : public ::testing::Test {
 protected:
  // Creates the book with only what the covers code reads. An empty style leaves out the metadata
  // row, and an empty picture name leaves out both title pages. Neither picture file is written
  // here; tests put them into the assets folder themselves.
  fs::path make_book(const std::string& style_json, const std::string& title_page_picture = "") {
    fs::path file = tmp_.path / "Book" / "Book.parvel";
    fs::create_directories(file.parent_path() / ".parvel-assets");
    auto c = db::open_project_db_truncate(file);
    EXPECT_TRUE(c.ok());
    if (!style_json.empty()) {
      EXPECT_TRUE(c->execute("INSERT INTO project_metadata (key, value) VALUES ('project_style', ?1)", style_json).ok());
    }
    // The Trash must exist before the title page that names it as parent.
    EXPECT_TRUE(c->execute_batch(
                     "INSERT INTO documents (id, name, content, position, doc_type, created_at, updated_at, "
                     "system_role) VALUES ('trash', 'Trash', '', 9, 'system_folder', 't', 't', 'trash');")
                    .ok());
    if (!title_page_picture.empty()) {
      // One title page straight in the Trash (not used), one in the book.
      EXPECT_TRUE(c->execute("INSERT INTO documents (id, parent_id, name, content, position, doc_type, "
                             "title_image_path, created_at, updated_at) VALUES "
                             "('tp0', 'trash', 'T', '', 0, 'title_page', 'trashed.png', 't', 't'), "
                             "('tp1', NULL, 'T', '', 1, 'title_page', ?1, 't', 't')",
                             title_page_picture)
                      .ok());
    }
    return file;
  }
  // Width and height of the cover's JPEG.
  std::pair<int, int> jpeg_size(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    auto p = platform::open_picture_bytes(base64_decode(url.substr(prefix.size())));
    EXPECT_TRUE(p.ok());
    // Three bands even where the source has four, since a JPEG has no transparency.
    EXPECT_EQ(p->bands(), 3);
    return {p->width(), p->height()};
  }
  test_support::TempDir tmp_;
};

}  // namespace

TEST(CoverSize, ReducedOnlyWhenTallerThan360) {
  EXPECT_EQ(cover_size(2000, 3000), std::make_pair(240, 360));
  EXPECT_EQ(cover_size(1000, 300), std::make_pair(1000, 300));
  // Once the height is over 360, the width is limited to 720 as well and the smaller scale counts:
  // 720/4000 = 0.18 gives 720 x 72. The case above is wider than 720 but not tall, so it stays as
  // it is. In the last case a width of 0.0036 is raised to 1.
  EXPECT_EQ(cover_size(4000, 400), std::make_pair(720, 72));
  EXPECT_EQ(cover_size(1, 100000), std::make_pair(1, 360));
}

TEST_F(RecentCovers, CoverFromTheBookStyle) {
  // The style names "x/cover.png" while the picture lies directly in the assets folder, so only
  // the file name is used to find it.
  fs::path file = make_book(R"({"book_metadata":{"title":"  The Sea ","author":" Ann ","cover_image_path":"x/cover.png"}})");
  write_picture(file.parent_path() / ".parvel-assets" / "cover.png", 2000, 3000, 4);
  RecentBookInfo info = recent_project_cover(file.parent_path().string(), file);
  EXPECT_EQ(info.path, file.parent_path().string());
  EXPECT_EQ(info.title, "The Sea");
  EXPECT_EQ(info.author, "Ann");
  EXPECT_EQ(info.source, "cover");
  ASSERT_TRUE(info.cover);
  EXPECT_EQ(jpeg_size(*info.cover), std::make_pair(240, 360));
}

TEST_F(RecentCovers, MissingCoverFallsBackToTheTitlePage) {
  // Each field fails in its own way: a blank title gives way to the name in the path, an author
  // that is not a string becomes empty, and the cover file does not exist.
  fs::path file = make_book(R"({"book_metadata":{"title":"   ","author":7,"cover_image_path":"gone.png"}})", "tp.png");
  write_picture(file.parent_path() / ".parvel-assets" / "tp.png", 1000, 300);
  // The trashed page's picture really exists at 10 x 10, so picking it by mistake would show in
  // the size checked below.
  write_picture(file.parent_path() / ".parvel-assets" / "trashed.png", 10, 10);
  // The title comes from the first argument; the book is read from the second.
  RecentBookInfo info = recent_project_cover("/somewhere/My Book.parvel", file);
  EXPECT_EQ(info.title, "My Book");
  EXPECT_EQ(info.author, "");
  EXPECT_EQ(info.source, "title_page");
  ASSERT_TRUE(info.cover);
  EXPECT_EQ(jpeg_size(*info.cover), std::make_pair(1000, 300));
}

TEST_F(RecentCovers, UnreadablePicturesAndMissingBooksGiveNoCover) {
  // Cover and title page name the same broken file, so both attempts fail, and the source stays
  // empty along with the cover.
  fs::path file = make_book(R"({"book_metadata":{"cover_image_path":"bad.png"}})", "bad.png");
  std::ofstream(file.parent_path() / ".parvel-assets" / "bad.png") << "not a picture";
  RecentBookInfo info = recent_project_cover(file.string(), file);
  EXPECT_EQ(info.cover, std::nullopt);
  EXPECT_EQ(info.source, "");

  RecentBookInfo none = recent_project_cover("/no/such/Lost Book.parvel", fs::path("/no/such/Lost Book.parvel"));
  EXPECT_EQ(none, (RecentBookInfo{"/no/such/Lost Book.parvel", "Lost Book", "", std::nullopt, ""}));
}

TEST_F(RecentCovers, PicturesTooLargeToDecodeAreRefused) {
  fs::path pic = tmp_.path / "pic.png";
  write_picture(pic, 100, 50, 4);
  auto whole = platform::open_picture_file(pic);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->decoded_bytes(), 100u * 50 * 4);
  // The limit applies to the decoded size, 100 * 50 * 4 = 20000 bytes, and not to the small file
  // on disk. One byte less is enough to refuse it.
  auto refused = platform::open_picture_file(pic, 100 * 50 * 4 - 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the picture is too large to open (100 x 50)");
  EXPECT_EQ(platform::kMaxDecodedPictureBytes, 512u << 20);
}
