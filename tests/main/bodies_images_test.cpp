// Project pictures through parvel-invoke: the assets folder and the move out
// of the older folders, uploads by content with their two extension gates,
// display names, lookups, deletion, the clean-up, backgrounds, title images
// and the other document attributes, and the clipboard picture under a
// virtual display.
#include <cstdlib>

#include "bodies_project.hpp"
#include "platform/picture/picture.hpp"
#include "platform/sha256.hpp"

namespace {

namespace fs = std::filesystem;

// Also the reply of a getter that has nothing to give, such as the project background when none is
// set.
const std::string kOk = "{\"ok\":null}";
const std::string kNoProject = "{\"err\":\"No project open\"}";
const std::string kHeic =
    "{\"err\":\"HEIC photos (from an iPhone) can't be added on this computer yet. Save it as a JPEG first, for "
    "example by opening it in Photos and choosing Save as, then add that.\"}";

std::string ok_text(const std::string& s) { return "{\"ok\":\"" + s + "\"}"; }
// The name a stored picture is expected to get: the SHA-256 of its bytes in hex, then the
// extension. The source file's own name plays no part, so equal bytes with the same extension
// share one file, and another extension makes a second one.
std::string named(const std::string& bytes, const std::string& ext) { return parvel::platform::sha256_hex(bytes) + "." + ext; }

class ImageCommands : public ProjectInvokeFixture {
 protected:
  fs::path folder() const { return book_.parent_path(); }
  fs::path assets() const { return folder() / ".parvel-assets"; }

  // Makes the missing parent folders and replaces a file that is already there. The stream is a
  // temporary that closes at the end of its statement, so the bytes are written before the path is
  // returned, and a call can stand inside the request that names the file.
  fs::path put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The path is not escaped, so it must hold no quote or backslash.
  std::string q(const fs::path& p) const { return "\"" + p.string() + "\""; }

  // A missing folder gives an empty list, because the error code takes the place of an exception.
  // The names are sorted since a directory is read in no fixed order; the order is by bytes, so
  // capitals come before small letters.
  std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs the requests without a project path and returns every output line, with nothing filtered
  // out.
  std::vector<std::string> in_memory(const std::string& requests) {
    std::stringstream ss(run(requests));
    std::vector<std::string> lines;
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(ImageCommands, WithTheProjectInMemoryTheFileCommandsRefuse) {
  const fs::path picture = put(dir_ / "a.png", "png");
  struct Case {
    std::string name;
    std::string args;
    std::string reply;
  };
  // Commands that need the assets folder refuse. The question whether pictures exist is answered
  // with false for each name, clearing a background that is not set succeeds, and display names
  // work without a folder. The order counts at the end: get_image_names reads back the trimmed
  // name that the request before it stored.
  const std::vector<Case> cases = {
      {"get_images_dir_path", "{}", kNoProject},
      {"list_images", "{}", kNoProject},
      {"get_image_path", R"({"filename":"a.png"})", kNoProject},
      {"upload_image", "{\"sourcePath\":" + q(picture) + "}", kNoProject},
      {"upload_image_bytes", R"({"bytes":[1,2],"extension":"png"})", kNoProject},
      {"paste_clipboard_image", "{}", kNoProject},
      {"delete_image", R"({"filename":"a.png"})", kNoProject},
      {"cleanup_orphaned_images", "{}", kNoProject},
      {"open_project_image", R"({"name":"a.png","reveal":false})", kNoProject},
      {"upload_document_title_image", "{\"documentId\":\"d\",\"sourcePath\":" + q(picture) + "}", kNoProject},
      {"set_project_bg_image", "{\"sourcePath\":" + q(picture) + "}", kNoProject},
      {"project_images_exist", R"({"filenames":["a.png",""]})", "{\"ok\":[false,false]}"},
      {"set_project_bg_image", R"({"sourcePath":null})", kOk},
      {"set_project_bg_image", "{}", kOk},
      {"get_project_bg_image", "{}", kOk},
      {"set_image_name", R"({"filename":"a.png","name":" A "})", kOk},
      {"get_image_names", "{}", R"({"ok":{"a.png":"A"}})"},
  };
  std::string requests;
  for (const auto& c : cases) requests += cmd(c.name, c.args);
  auto replies = in_memory(requests);
  // Checked with ASSERT, since the loop below indexes the replies by the number of cases.
  ASSERT_EQ(replies.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].name;
}

TEST_F(ImageCommands, TheTwoExtensionGates) {
  make_book();
  // The title image requests below need a document to attach their picture to.
  ASSERT_EQ(sql("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at) "
                "SELECT 'd', id, 'D', 'chapter', 9, 't', 't' FROM documents WHERE system_role='draft'"),
            "");
  // None of these are real pictures. They are accepted or refused by extension alone, which is
  // what the test is about.
  const std::string jpg = "jpeg bytes", plain = "no extension", heic = "heic bytes", bmp = "BM bytes";
  put(dir_ / "in/Cover.JPG", jpg);
  put(dir_ / "in/plain", plain);
  put(dir_ / "in/x.HEIC", heic);
  put(dir_ / "in/y.bmp", bmp);
  // An upload reads the file before it judges the extension, so a missing .heic is reported as
  // missing and not as HEIC. For title images the order is the other way round: gone.bmp is
  // refused for its type although there is no such file.
  const std::string missing = "{\"err\":\"Failed to read image: No such file or directory\"}";
  struct Case {
    std::string name;
    std::string args;
    std::string reply;
  };
  // Gives one "key":"path" pair without braces, so that a case can put documentId in front of it.
  auto src = [&](const std::string& file, const std::string& key = "sourcePath") {
    return "\"" + key + "\":" + q(dir_ / "in" / file);
  };
  const std::vector<Case> cases = {
      // Uploads and backgrounds: "png" for a name without extension.
      {"upload_image", "{" + src("Cover.JPG") + "}", ok_text(named(jpg, "jpg"))},
      {"upload_image", "{" + src("plain") + "}", ok_text(named(plain, "png"))},
      {"upload_image", "{" + src("x.HEIC") + "}", kHeic},
      {"upload_image", "{" + src("gone.heic") + "}", missing},
      {"upload_image", "{" + src("y.bmp") + "}", "{\"err\":\"Unsupported image format: .bmp\"}"},
      {"upload_image_bytes", R"({"bytes":[66,77],"extension":"..PNG"})", ok_text(named("BM", "png"))},
      {"upload_image_bytes", R"({"bytes":[66,77],"extension":"heif"})", kHeic},
      {"upload_image_bytes", R"({"bytes":[66,77],"extension":"tiff"})", "{\"err\":\"Unsupported image format: .tiff\"}"},
      {"set_project_bg_image", "{" + src("y.bmp") + "}", "{\"err\":\"Unsupported image format: .bmp\"}"},
      {"set_project_bg_image", "{" + src("x.HEIC") + "}", kHeic},
      {"set_bg_image", "{" + src("gone.heic") + "}", missing},
      // Title images: "jpg" for a name without extension; refused before reading.
      {"upload_document_title_image", "{\"documentId\":\"d\"," + src("plain") + "}", ok_text(named(plain, "jpg"))},
      {"upload_document_title_image", "{\"documentId\":\"d\"," + src("y.bmp") + "}",
       "{\"err\":\"Unsupported image type: bmp\"}"},
      {"upload_document_title_image", "{\"documentId\":\"d\"," + src("gone.bmp") + "}",
       "{\"err\":\"Unsupported image type: bmp\"}"},
      {"upload_document_title_image", "{\"documentId\":\"d\"," + src("x.HEIC") + "}", kHeic},
  };
  std::string requests;
  for (const auto& c : cases) requests += cmd(c.name, c.args);
  auto replies = on_book(requests);
  ASSERT_EQ(replies.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].name << " " << cases[i].args;
  // Four files from the accepted requests. "plain" is stored twice, as .png by the upload and as
  // .jpg by the title image. The bytes 66 and 77 are "BM", and their extension "..PNG" loses its
  // dots and its capitals. Refused requests leave nothing behind.
  std::vector<std::string> stored = {named("BM", "png"), named(jpg, "jpg"), named(plain, "jpg"), named(plain, "png")};
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(files_in(assets()), stored);
}

// Pictures are checked on the way in: a drawing is stored as the drawing
// rewrite writes it anew (nothing outside it to read, no script, no handler,
// no document type), as a PNG drawn from the rewrite when that would draw
// less of it, and a picture too large to open is refused with a sentence.
TEST_F(ImageCommands, HostileSvgAndFloodPicturesAreKeptSafeOrRefusedAtUpload) {
  make_book();
  const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
  // The reference points to an id that the drawing does not have. It stays within the document all
  // the same, so it is no reason to refuse the drawing or to turn it into a PNG.
  const std::string good = "<svg " + ns + " width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/><use href=\"#r\"/></svg>";
  // The length is passed because the bytes contain zeros, where a plain C string would end. The 33
  // bytes are a PNG signature and header with no picture data after them, so the refusal has to
  // come from the stated size: hex EA60 is 60000, for width and height alike.
  std::string flood("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\xEA\x60\0\0\xEA\x60\x08\x06\0\0\0\0\0\0\0", 33);
  // Uses the same means as the hostile drawings, namely url(), a style escape, and animation of an
  // attribute and of a link, but each target begins with # and the escape \72 only spells the r of
  // "red". A check that refused these constructs outright would fail here.
  const std::string inside = "<svg " + ns + " width=\"2\" height=\"2\"><rect id=\"a\" fill=\"url(#g)\" style=\"fill:\\72 ed\"><set "
      "attributeName=\"fill\" to=\"url(#h)\" begin=\"1s\"/><animate attributeName=\"href\" values=\"#a;#b\"/></rect></svg>";
  // A labelled box: its label is no drawing of SVG's own, so it comes in drawn.
  const std::string labelled = "<svg " + ns + " width=\"120\" height=\"40\"><rect x=\"1\" y=\"1\" width=\"118\" height=\"38\" "
      "fill=\"#eef\"/><foreignObject x=\"8\" y=\"8\" width=\"104\" height=\"24\"><p xmlns=\"http://www.w3.org/1999/xhtml\">"
      "Label</p></foreignObject></svg>";
  const std::vector<std::string> hostile = {
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg " + ns + ">&x;</svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><script>alert(1)</script><rect width=\"4\" height=\"4\"/></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\" onload=\"alert(1)\"/>",
      "<svg " + ns + " xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"4\" height=\"4\"><image xlink:href=\"http://example.invalid/x.png\"/></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><a href=\"javascript:alert(1)\"><text>x</text></a></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><rect style=\"fill:url(http://example.invalid/f)\"/></svg>",
      // Escapes read as the style parser reads them, in attributes and style text.
      "<svg " + ns + " width=\"4\" height=\"4\"><rect style=\"fill:\\75 rl(http://example.invalid/f)\"/></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><rect fill=\"\\000075\\000072\\00006c(http://example.invalid/f)\"/></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><style>rect{fill:u\\rl(//example.invalid/f)}</style></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><style>@\\69mport \"x.css\";</style></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><rect fill=\"image-set('http://example.invalid/i.png' 1x)\"/></svg>",
      // Animation elements set another attribute to their values.
      "<svg " + ns + " width=\"4\" height=\"4\"><a><set attributeName=\"href\" to=\"http://example.invalid/\"/><text>x</text></a></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><a><animate attributeName=\"xlink:href\" values=\"#a;data:text/html,x\"/></a></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><rect><animate attributeName=\"onclick\" to=\"alert(1)\"/></rect></svg>",
      "<svg " + ns + " width=\"4\" height=\"4\"><rect><set attributeName=\"style\" to=\"fill:\\75 rl(//example.invalid/p)\"/></rect></svg>",
  };
  // The order fixes the indexes used below: 0 and 1 stay drawings, 2 becomes a PNG, the hostile
  // ones start at 3. The flood picture is sent after them all, so its reply is the last.
  std::vector<std::string> uploads = {good, inside, labelled};
  uploads.insert(uploads.end(), hostile.begin(), hostile.end());
  std::string requests;
  for (size_t i = 0; i < uploads.size(); ++i) {
    put(dir_ / "in" / ("p" + std::to_string(i) + ".svg"), uploads[i]);
    requests += cmd("upload_image", "{\"sourcePath\":" + q(dir_ / "in" / ("p" + std::to_string(i) + ".svg")) + "}");
  }
  put(dir_ / "in/flood.png", flood);
  requests += cmd("upload_image", "{\"sourcePath\":" + q(dir_ / "in/flood.png") + "}");
  auto replies = on_book(requests);
  ASSERT_EQ(replies.size(), uploads.size() + 1);
  // A drawing that stays inside itself is kept as a drawing; the labelled
  // box as its picture; a hostile one without what made it so, or not at all.
  EXPECT_TRUE(replies[0].starts_with("{\"ok\":\"") && replies[0].ends_with(".svg\"}")) << replies[0];
  EXPECT_TRUE(replies[1].starts_with("{\"ok\":\"") && replies[1].ends_with(".svg\"}")) << replies[1];
  EXPECT_TRUE(replies[2].starts_with("{\"ok\":\"") && replies[2].ends_with(".png\"}")) << replies[2];
  // Either outcome is accepted for a hostile drawing. What matters is what reaches the assets
  // folder, and the loop over the stored files checks that.
  for (size_t i = 3; i < uploads.size(); ++i)
    EXPECT_TRUE(replies[i].starts_with("{\"ok\":\"") ||
                replies[i].starts_with("{\"err\":\"This SVG picture cannot be used: "))
        << uploads[i] << "\n" << replies[i];
  EXPECT_EQ(replies.back(), "{\"err\":\"This picture is 60000 \xC3\x97 60000 pixels, more than Parvel can open (134 "
                            "million pixels at most). Make it smaller and add it again.\"}");
  // Goes through the folder and not the replies, so a file left behind by a refused upload would
  // be examined too.
  for (const std::string& name : files_in(assets())) {
    SCOPED_TRACE(name);
    const std::string stored = slurp(assets() / name);
    // Words cannot be looked for in compressed picture data; for a PNG it is enough that it opens.
    if (name.ends_with(".png")) {
      EXPECT_TRUE(parvel::platform::open_picture_bytes(stored).ok());
      continue;
    }
    // A plain search over the whole file, in which each word comes from one of the uploads above.
    // The two drawings that are kept contain none of them, so a hit means that something came
    // through the rewrite.
    for (const char* word : {"script", "alert", "example.invalid", "passwd", "ENTITY", "DOCTYPE", "onload", "onclick",
                             "javascript", "import", "foreignObject", "data:text"})
      EXPECT_EQ(stored.find(word), std::string::npos) << word << " in " << stored;
  }
}

TEST_F(ImageCommands, EqualBytesAreStoredOnceAndKeepTheirFirstDisplayName) {
  make_book();
  const std::string bytes = "picture";
  const std::string name = named(bytes, "jpg");
  // A shortened file under the name (left by an interrupted write) is replaced.
  put(assets() / name, "pict");
  // The first three uploads carry the same bytes: 112,105,99,116,117,114,101 spells "picture". The
  // calls to put run while the argument is being built, so the files are there before on_book
  // starts.
  auto r = on_book(cmd("upload_image", "{\"sourcePath\":" + q(put(dir_ / "my_holiday-photo  2.JPG", bytes)) + "}") +
                   cmd("upload_image", "{\"sourcePath\":" + q(put(dir_ / "other.jpg", bytes)) + "}") +
                   cmd("upload_image_bytes", R"({"bytes":[112,105,99,116,117,114,101],"extension":"jpg","originalFilename":"third.jpg"})") +
                   cmd("upload_image_bytes", R"({"bytes":[1],"extension":"gif"})") +
                   cmd("upload_image_bytes", R"({"bytes":[2],"extension":"gif","originalFilename":null})") +
                   cmd("upload_image_bytes", R"({"bytes":[256],"extension":"gif"})") +
                   cmd("upload_image_bytes", R"({"bytes":[3],"extension":"gif","originalFilename":"___.gif"})") +
                   cmd("get_image_names"));
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], ok_text(name));
  EXPECT_EQ(r[1], ok_text(name));
  EXPECT_EQ(r[2], ok_text(name));
  // 256 does not fit in a byte, so the arguments are refused before anything is stored. Only the
  // start of the message is compared.
  EXPECT_EQ(r[5].rfind("{\"err\":\"invalid args `bytes` for command `upload_image_bytes`: ", 0), 0u) << r[5];
  // Underscores, hyphens and double spaces become single spaces and the extension goes:
  // "my_holiday-photo  2.JPG" turns into "my holiday photo 2". The later names "other" and "third"
  // do not replace it. An upload without a file name gets no entry, and neither does "___.gif", of
  // which nothing is left.
  EXPECT_EQ(r[7], "{\"ok\":{\"" + name + "\":\"my holiday photo 2\"}}");
  // The shared picture and the three one-byte files 1, 2 and 3.
  EXPECT_EQ(files_in(assets()).size(), 4u);
  EXPECT_EQ(slurp(assets() / name), bytes);
  // No temporary file is left beside the pictures.
  for (const auto& f : files_in(assets())) EXPECT_NE(f[0], '.') << f;

  // A second run on the same book, so the names must have been saved with it. Spaces around a name
  // are trimmed, and a name of blanks alone removes the entry.
  r = on_book(cmd("set_image_name", "{\"filename\":\"" + name + "\",\"name\":\"  Beach \"}") + cmd("get_image_names") +
              cmd("set_image_name", "{\"filename\":\"" + name + "\",\"name\":\" \\t \"}") + cmd("get_image_names"));
  EXPECT_EQ(r, (std::vector<std::string>{kOk, "{\"ok\":{\"" + name + "\":\"Beach\"}}", kOk, "{\"ok\":{}}"}));
}

TEST_F(ImageCommands, PicturesOfTheOlderFoldersMoveIntoTheAssetsFolder) {
  make_book();
  // "Images" and "images" are two separate folders here, so the test needs a file system that
  // tells capitals from small letters.
  put(folder() / "Images/a.png", "a");
  put(folder() / "Images/a.psd", "psd");
  put(folder() / "images/b.BMP", "b");
  // A damaged content-addressed picture is replaced by the sound legacy copy.
  const std::string good = "good";
  // The name is the hash of "good" but the content is not, and that is how the damage can be told.
  // An existing file must not simply win over the older copy.
  put(assets() / named(good, "png"), "trunc");
  put(folder() / "Images" / named(good, "png"), good);
  auto r = on_book(cmd("get_images_dir_path") + cmd("list_images"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], ok_text(assets().string()));
  EXPECT_EQ(files_in(assets()), (std::vector<std::string>{named(good, "png"), "a.png", "b.BMP"}));
  EXPECT_EQ(slurp(assets() / named(good, "png")), good);
  // Pictures leave the older folder when they move; a file that is not taken for a picture stays
  // where it was.
  EXPECT_EQ(files_in(folder() / "Images"), (std::vector<std::string>{"a.psd"}));
  // b.BMP has moved but is not listed: the move takes more kinds of file than list_images shows.
  EXPECT_EQ(r[1], "{\"ok\":[\"" + named(good, "png") + "\",\"a.png\"]}");
  // Three are counted: a.png, b.BMP and the sound copy that replaced the damaged one.
  const std::string log = slurp(dir_ / "data/com.parvel.app/logs/app.log");
  EXPECT_NE(log.find("[assets] migrated 3 image(s) into .parvel-assets"), std::string::npos) << log;
}

TEST_F(ImageCommands, LookupsListingAndDeletion) {
  make_book();
  // The capital extension keeps this file out of list_images, while a lookup by its name still
  // finds it.
  put(assets() / "UP.PNG", "u");
  put(assets() / "both.png", "1");
  put(folder() / "Images/both.png", "2");
  put(folder() / "images/low.gif", "3");
  ASSERT_EQ(sql("INSERT INTO image_names VALUES ('both.png','Both'), ('gone.png','Gone')"), "");
  // Lookups go by the last part of the name, after a slash or a backslash, so sub\UP.PNG and
  // a/both.png are both found. An empty name is answered with false and does not fail the request.
  auto r = on_book(cmd("list_images") + cmd("get_image_path", R"({"filename":"old/x.png"})") +
                   cmd("get_image_path", R"({"filename":"sub\\UP.PNG"})") +
                   cmd("project_images_exist", R"({"filenames":["UP.PNG","","low.gif","x.png","a/both.png"]})") +
                   cmd("delete_image", R"({"filename":"both.png"})") + cmd("delete_image", R"({"filename":"gone.png"})") +
                   cmd("get_image_names") + cmd("list_images"));
  // Deleting gone.png succeeds though there is no such file, and takes its left-over display name
  // along. The path is compared in canonical form, which matters when the temporary folder is
  // reached through a symbolic link.
  EXPECT_EQ(r, (std::vector<std::string>{
                   R"({"ok":["both.png","low.gif"]})",
                   R"({"err":"Image not found: old/x.png"})",
                   ok_text(fs::canonical(assets() / "UP.PNG").string()),
                   R"({"ok":[true,false,true,false,true]})",
                   kOk,
                   kOk,
                   R"({"ok":{}})",
                   R"({"ok":["low.gif"]})",
               }));
  // The older folder held a copy of the same name. If it stayed there, a later move could bring
  // the deleted picture back.
  EXPECT_FALSE(fs::exists(folder() / "Images/both.png"));
}

TEST_F(ImageCommands, OpeningRefusesNamesOutsideTheAssetsFolderBeforeLooking) {
  // No project is on disk at this point, and a plain name would be answered with kNoProject, as in
  // the first test. This reply instead shows that the name is judged first: empty, with a slash,
  // with a backslash, or with two dots in a row.
  const std::string refused = "{\"err\":\"Not an image in this project\"}";
  auto r = in_memory(cmd("open_project_image", R"({"name":"","reveal":true})") +
                     cmd("open_project_image", R"({"name":"a/b.png","reveal":false})") +
                     cmd("open_project_image", R"({"name":"a\\b.png","reveal":false})") +
                     cmd("open_project_image", R"({"name":"x..png","reveal":true})"));
  EXPECT_EQ(r, (std::vector<std::string>(4, refused)));
  make_book();
  put(folder() / "Images/old.png", "o");
  // A well-formed name passes that check, and the answer now says that the file is missing.
  r = on_book(cmd("open_project_image", R"({"name":"nothere.png","reveal":false})"));
  EXPECT_EQ(r, std::vector<std::string>{"{\"err\":\"nothere.png is missing from the project\"}"});
}

TEST_F(ImageCommands, TheCleanUpKeepsEveryPictureThatSomethingNames) {
  make_book();
  // Nothing names the last two, UPPER.PNG and x.bmp. They are kept because the clean-up leaves
  // such extensions alone, the same kinds that list_images does not show.
  const std::vector<std::string> kept = {"cover.png", "portrait.png", "bg.png",   "snap.png", "snaptitle.png",
                                         "note.png",  "field.png",    "tmpl.png", "doc.png",  "title.png",
                                         "UPPER.PNG", "x.bmp"};
  for (const auto& f : kept) put(assets() / f, f);
  put(assets() / "unused.png", "u");
  const std::string image = [](const std::string& src) {
    return R"({"type":"doc","content":[{"type":"image","attrs":{"src":")" + src + R"("}}]})";
  }("doc.png");
  // The footnote holds its own document as a JSON string inside the JSON, so the quotes around
  // note.png are escaped and the name is not an ordinary src attribute of the outer document.
  const std::string note =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"footnote","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"image\",\"attrs\":{\"src\":\"note.png\"}}]}"}}]}]})";
  // Each picture is named from one place: a document, its title image, a footnote, a snapshot and
  // its title image, a template, a portrait, a field nested in an entry, the background and the
  // cover. Document h is not JSON, which must neither stop the clean-up nor hide its snapshot. The
  // metadata rows use ON CONFLICT as the book may already have these keys.
  ASSERT_EQ(sql("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at, content, "
                "title_image_path) SELECT 'd', id, 'D', 'chapter', 9, 't', 't', '" + image + "', 'title.png' "
                "FROM documents WHERE system_role='draft';"
                "INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at, content) "
                "SELECT 'n', id, 'N', 'chapter', 10, 't', 't', '" + note + "' FROM documents WHERE system_role='draft';"
                "INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at, content) "
                "SELECT 'h', id, 'H', 'chapter', 11, 't', 't', '<p>not json' FROM documents WHERE system_role='draft';"
                "INSERT INTO snapshots (id, document_id, content, message, created_at, title_image) VALUES "
                "('s', 'h', '{\"type\":\"doc\",\"content\":[{\"type\":\"image\",\"attrs\":{\"src\":\"snap.png\"}}]}', '', 't', "
                "'snaptitle.png');"
                "INSERT INTO templates (id, name, content, created_at) VALUES "
                "('t', 'T', '{\"type\":\"image\",\"attrs\":{\"src\":\"tmpl.png\"}}', 't');"
                "INSERT INTO codex_entries (id, entry_type, name, portrait_path, fields, created_at, updated_at) VALUES "
                "('c', 'character', 'C', 'portrait.png', '{\"looks\":{\"picture\":\"field.png\"}}', 't', 't');"
                "INSERT INTO project_metadata (key, value) VALUES ('bg_image', 'bg.png') "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
                "INSERT INTO project_metadata (key, value) VALUES "
                "('project_style', '{\"book_metadata\":{\"cover_image_path\":\"cover.png\"}}') "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
                "INSERT INTO image_names VALUES ('unused.png', 'U'), ('doc.png', 'D');"),
            "");
  // The first pass removes unused.png and its display name, the second finds nothing more to do.
  // doc.png keeps its name.
  auto r = on_book(cmd("cleanup_orphaned_images") + cmd("cleanup_orphaned_images") + cmd("get_image_names"));
  EXPECT_EQ(r, (std::vector<std::string>{"{\"ok\":1}", "{\"ok\":0}", R"({"ok":{"doc.png":"D"}})"}));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(assets()), expected);
}

TEST_F(ImageCommands, BackgroundsOfTheProjectAndOfTheApplication) {
  make_book();
  const fs::path a = put(dir_ / "A.png", "aaa"), b = put(dir_ / "B.webp", "bbb");
  const fs::path backgrounds = dir_ / "data/com.parvel.app/backgrounds";
  auto r = on_book(cmd("set_bg_image", "{\"sourcePath\":" + q(a) + "}") +
                   cmd("set_bg_image", "{\"sourcePath\":" + q(b) + "}") +
                   cmd("set_bg_image", "{\"sourcePath\":" + q(b) + "}") +
                   cmd("set_project_bg_image", "{\"sourcePath\":" + q(a) + "}") +
                   cmd("set_project_bg_image", "{\"sourcePath\":" + q(a) + "}") + cmd("get_project_bg_image") +
                   cmd("set_project_bg_image", R"({"sourcePath":null})") + cmd("set_project_bg_image") +
                   cmd("get_project_bg_image"));
  // The application's background is answered with a full path, the project's with the bare file
  // name in its assets folder. A null path and a missing one both clear the project's background,
  // after which the getter gives null.
  EXPECT_EQ(r, (std::vector<std::string>{
                   ok_text((backgrounds / named("aaa", "png")).string()),
                   ok_text((backgrounds / named("bbb", "webp")).string()),
                   ok_text((backgrounds / named("bbb", "webp")).string()),
                   ok_text(named("aaa", "png")),
                   ok_text(named("aaa", "png")),
                   ok_text(named("aaa", "png")),
                   kOk,
                   kOk,
                   kOk,
               }));
  // Only the current application background is kept: setting B removed A, and setting B again did
  // not remove B itself.
  EXPECT_EQ(files_in(backgrounds), std::vector<std::string>{named("bbb", "webp")});
  // Clearing the project's background forgets the name but leaves the picture in the assets
  // folder.
  EXPECT_EQ(files_in(assets()), std::vector<std::string>{named("aaa", "png")});
}

TEST_F(ImageCommands, DocumentAttributes) {
  make_book();
  ASSERT_EQ(sql("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, updated_at, content) "
                "SELECT 'd', id, 'D', 'chapter', 9, 't', 't', '{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\","
                "\"content\":[{\"type\":\"text\",\"text\":\"one two\"}]}]}' FROM documents WHERE system_role='draft';"
                "INSERT INTO custom_field_defs (id, name, position) VALUES ('f', 'F', 0);"),
            "");
  const fs::path cover = put(dir_ / "Cover.PNG", "cover");
  const std::string stored = named("cover", "png");
  // quote() turns a missing title image into the word NULL; joined with || as it is, it would make
  // the whole row NULL. The last figure is 1 as long as the change time is still the 't' set
  // above.
  const std::string row =
      "SELECT quote(title_image_path) || ' ' || linked_entry_ids || ' ' || excluded_from_compile || ' ' || "
      "show_heading || ' ' || (updated_at = 't') FROM documents WHERE id='d'";
  // A value for a field that is not there.
  const std::string kRefersToGone =
      "{\"err\":\"Something this refers to is no longer in the book (it may have been deleted in another window), "
      "so the change was not saved.\"}";
  // The linked entries are stored as given, without a check that they are a list. Setting the
  // field a second time replaces its value, so one row with "2" comes back.
  auto r = on_book(cmd("update_document_linked_entries", R"({"id":"d","linkedEntryIds":"not a list"})") +
                   cmd("set_document_excluded_from_compile", R"({"id":"d","excluded":true})") +
                   cmd("update_document_heading_visibility", R"({"id":"d","showHeading":true})") +
                   cmd("set_document_custom_field_value", R"({"documentId":"d","fieldDefId":"f","value":"1"})") +
                   cmd("set_document_custom_field_value", R"({"documentId":"d","fieldDefId":"f","value":"2"})") +
                   cmd("set_document_custom_field_value", R"({"documentId":"d","fieldDefId":"gone","value":"2"})") +
                   cmd("update_custom_field_def_type", R"({"id":"f","fieldType":"select","options":"[\"a\"]"})") +
                   cmd("get_document_custom_field_values") + cmd("update_document_linked_entries",
                                                                 R"({"id":"gone","linkedEntryIds":"[]"})"));
  EXPECT_EQ(r, (std::vector<std::string>{kOk, kOk, kOk, kOk, kOk, kRefersToGone, kOk,
                                         R"({"ok":[{"document_id":"d","field_def_id":"f","value":"2"}]})",
                                         "{\"err\":\"This document no longer exists (it may have been deleted in another "
                                         "window), so the change was not saved.\"}"}));
  // Linked entries, exclusion from the compile and the heading have all been written, and the
  // change time has not moved.
  EXPECT_EQ(sql(row), "NULL not a list 1 1 1");
  EXPECT_EQ(sql("SELECT field_type || options FROM custom_field_defs"), "select[\"a\"]");

  // x.png is not in the assets folder; setting a title image by name does not require the file.
  r = on_book(cmd("upload_document_title_image", "{\"documentId\":\"d\",\"sourcePath\":" + q(cover) + "}") +
              cmd("clear_document_title_image", R"({"documentId":"d"})") +
              cmd("update_document_heading_visibility", R"({"id":"d","showHeading":false})") +
              cmd("set_document_title_image", R"({"documentId":"d","filename":"x.png"})") +
              cmd("get_document_word_counts"));
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], ok_text(stored));
  // Clearing the title image drops the reference, not the stored file.
  EXPECT_TRUE(fs::exists(assets() / stored));
  // The exclusion from the first batch is still there, the heading is off, and the last 0 says
  // that the change time has moved this time.
  EXPECT_EQ(sql(row), "'x.png' not a list 1 0 0");
  // Words, then characters: "one two" is 2 words and 7 characters with the space.
  EXPECT_NE(r[4].find("\"d\":[2,7]"), std::string::npos) << r[4];
  const std::string draft = sql("SELECT id FROM documents WHERE system_role='draft'");
  // The Draft is counted by its own text, which is empty; the words of its chapters are not added
  // up into it.
  EXPECT_NE(r[4].find("\"" + draft + "\":[0,0]"), std::string::npos) << r[4];
  // Setting the same title image again leaves the change time alone.
  ASSERT_EQ(sql("UPDATE documents SET updated_at='t' WHERE id='d'"), "");
  on_book(cmd("set_document_title_image", R"({"documentId":"d","filename":"x.png"})"));
  EXPECT_EQ(sql("SELECT updated_at FROM documents WHERE id='d'"), "t");
}

TEST_F(ImageCommands, TheClipboardPictureIsStoredAsAPng) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xclip >/dev/null && command -v pngcheck >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run, xclip and pngcheck are needed";
  make_book();
  // A 3 × 2 picture with transparency.
  std::string rgba;
  // Four bytes a pixel in the order red, green, blue, alpha; the last pixel is 200, 0, 250, 105.
  // Alpha runs from 100 to 105, so no pixel is opaque and the channel cannot be dropped without
  // loss.
  for (int i = 0; i < 6; ++i) rgba += std::string{static_cast<char>(40 * i), 0, static_cast<char>(255 - i), static_cast<char>(100 + i)};
  auto png = parvel::platform::encode_rgba_png(3, 2, rgba);
  ASSERT_TRUE(png.ok()) << png.error();
  const fs::path picture = put(dir_ / "clip.png", *png);
  std::ofstream(dir_ / "in.txt") << cmd("paste_clipboard_image") << cmd("mark_project_closed_cleanly");
  // The toolkit keeps what it sets up (its D-Bus connection, GLib's tables)
  // until the process ends, so under AddressSanitizer a leak check at exit
  // would report the toolkit's own memory: this process is not leak-checked.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and the new one is put after them, where it overrides an earlier
  // detect_leaks.
  const std::string no_leak_check = "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
  // The picture has to be put on the clipboard and read within the same virtual display, so both
  // commands go into one script. With && the program starts only if xclip succeeded.
  const std::string script = "xclip -selection clipboard -t image/png -i '" + picture.string() + "' && " +
                             no_leak_check + std::string(PARVEL_BINARY_DIR) + "/parvel-invoke '" + book_.string() + "' < '" +
                             (dir_ / "in.txt").string() + "' > '" + (dir_ / "out.txt").string() + "' 2>/dev/null";
  // The script stands in double quotes, so inside it paths and options are quoted with single
  // ones. The time limit ends a run that waits for the clipboard without an answer, and -a picks a
  // free display number.
  const std::string command = "timeout 120 xvfb-run -a sh -c \"" + script + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string out = slurp(dir_ / "out.txt");
  std::smatch m;
  // Searched for in the whole output, as the reply is not the only line there.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\\{\"ok\":\"([0-9a-f]{64}\\.png)\"\\}"))) << out;
  const fs::path stored = assets() / m[1].str();
  ASSERT_TRUE(fs::exists(stored));
  // The name is checked against the stored bytes and not against the PNG made above, because the
  // clipboard may hand the picture over encoded anew. Size and alpha channel are what must
  // survive.
  EXPECT_EQ(parvel::platform::sha256_hex(slurp(stored)) + ".png", m[1].str());
  const std::string check = parvel::test_support::shell_output("pngcheck '" + stored.string() + "'");
  EXPECT_NE(check.find("OK: "), std::string::npos) << check;
  EXPECT_NE(check.find("(3x2, 32-bit RGB+alpha"), std::string::npos) << check;
}

TEST_F(ImageCommands, WithoutADisplayTheClipboardSaysSo) {
  make_book();
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    // The value is copied before unsetenv, which may make the pointer from getenv invalid. A
    // variable that was not set is not saved, so it is not created as an empty one afterwards.
    if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    unsetenv(name);
  }
  auto r = on_book(cmd("paste_clipboard_image"));
  // Put back before the check, so that later tests in this process find the display again whatever
  // the result.
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  EXPECT_EQ(r, std::vector<std::string>{"{\"err\":\"The clipboard is not available without the desktop window\"}"});
}

}  // namespace
