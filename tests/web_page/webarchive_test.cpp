// Web archives read all or nothing, in the binary, XML and text forms, from
// fixtures written by python3's plistlib (fixtures/make_fixtures.py) and
// hostile ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "web_page/webarchive.hpp"

namespace {

using namespace parvel::web_page;

// Returns the fixture's bytes unchanged; binary mode keeps newline translation from altering the
// binary form on platforms that do it. A file that can't be opened fails the running test but
// doesn't stop it, so a rejecting test can't pass merely because a missing fixture came back
// empty.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(PARVEL_SOURCE_DIR) / "tests/web_page/fixtures" / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(WebArchive, TheBinaryAndTheXmlFormReadTheSameWholeArchive) {
  for (const char* name : {"full.webarchive", "full_xml.webarchive"}) {
    SCOPED_TRACE(name);
    // One set of expectations runs over both encodings, so a difference between the two parsers
    // shows up under the traced file name.
    auto a = read_webarchive(fixture(name));
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->main_resource.url, "https://example.com/article");
    EXPECT_EQ(a->main_resource.mime_type, "text/html");
    EXPECT_NE(a->main_resource.data.find("<title>Archived Page</title>"), std::string::npos);
    EXPECT_NE(a->main_resource.data.find("Caf\xC3\xA9"), std::string::npos);
    EXPECT_EQ(a->main_resource.text_encoding_name, std::optional<std::string>("UTF-8"));
    // The explicit length 7 counts the leading NUL plus six letters; built from the bare literal,
    // the string would end at the NUL and be empty.
    EXPECT_EQ(a->main_resource.response, std::optional<std::string>(std::string("\0opaque", 7)));
    ASSERT_TRUE(a->subresources.has_value());
    ASSERT_EQ(a->subresources->size(), 30u);
    // The last of the 30 entries, index 29, holds sixteen bytes of 0x1d, which is 29, so this
    // checks that order is kept as well as content.
    EXPECT_EQ((*a->subresources)[29].data, std::string(16, '\x1d'));
    ASSERT_TRUE(a->subframe_archives.has_value());
    ASSERT_EQ(a->subframe_archives->size(), 2u);
    const WebArchive& f1 = (*a->subframe_archives)[0];
    EXPECT_EQ(f1.main_resource.frame_name, std::optional<std::string>("f1"));
    ASSERT_TRUE(f1.subframe_archives.has_value());
    EXPECT_EQ((*f1.subframe_archives)[0].main_resource.url, "https://example.com/inner");
    // An absent list reads as an empty optional, not as an empty vector.
    EXPECT_FALSE(f1.subresources.has_value());
  }
}

TEST(WebArchive, LooserValueTypesAndTheTextFormRead) {
  auto minimal = read_webarchive(fixture("minimal.webarchive"));
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_FALSE(minimal->subresources.has_value());
  EXPECT_FALSE(minimal->subframe_archives.has_value());

  auto as_string = read_webarchive(fixture("data_as_string.webarchive"));
  ASSERT_TRUE(as_string.ok()) << as_string.error();
  EXPECT_NE(as_string->main_resource.data.find("Caf\xC3\xA9"), std::string::npos);

  auto text = read_webarchive(fixture("text_form.webarchive"));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text->main_resource.data, "<p>hi</p>");
  EXPECT_EQ(text->main_resource.url, "https://example.com/text");
  ASSERT_EQ(text->subresources->size(), 1u);

  // Data as an array of small integers, a string given as UTF-8 data.
  auto xml = read_webarchive(
      "<plist version=\"1.0\"><dict><key>WebMainResource</key><dict>"
      "<key>WebResourceData</key><array><integer>104</integer><integer>105</integer></array>"
      "<key>WebResourceURL</key><data>aHR0cDovL3g=</data>"
      "<key>WebResourceMIMEType</key><date>2020-01-02T03:04:05Z</date></dict></dict></plist>");
  ASSERT_TRUE(xml.ok()) << xml.error();
  // Each integer becomes one byte: 104 is 'h' and 105 is 'i'.
  EXPECT_EQ(xml->main_resource.data, "hi");
  EXPECT_EQ(xml->main_resource.url, "http://x");
  // A date given where a string is expected comes through as its own text.
  EXPECT_EQ(xml->main_resource.mime_type, "2020-01-02T03:04:05Z");
}

TEST(WebArchive, EveryBrokenRuleFailsTheWholeRead) {
  for (const char* name :
       {"extra_key.webarchive", "main_without_mime.webarchive", "sub_without_mime.webarchive",
        "deep_extra_key.webarchive", "url_is_number.webarchive", "root_is_array.webarchive", "empty.webarchive",
        "page.webarchive", "repeated_key.webarchive", "trailing.webarchive", "self_reference.webarchive",
        "bad_offset_table.webarchive", "deep_nesting.webarchive"}) {
    SCOPED_TRACE(name);
    // Only the failure is checked, not its message, so a fixture refused for another reason would
    // still pass here.
    EXPECT_FALSE(read_webarchive(fixture(name)).ok());
  }
  // Wrong types in the XML form: a number for data, an integer array with 256.
  EXPECT_FALSE(read_webarchive("<plist><dict><key>WebMainResource</key><dict><key>WebResourceData</key>"
                               "<array><integer>256</integer></array><key>WebResourceURL</key><string/>"
                               "<key>WebResourceMIMEType</key><string/></dict></dict></plist>")
                   .ok());
  // A boolean isn't taken as data, unlike the string and the small-integer array accepted above.
  EXPECT_FALSE(read_webarchive("<plist><dict><key>WebMainResource</key><dict><key>WebResourceData</key>"
                               "<true/><key>WebResourceURL</key><string/>"
                               "<key>WebResourceMIMEType</key><string/></dict></dict></plist>")
                   .ok());
}

// Builds a binary property list of about 70 KB by hand: header, two objects, offset table, then
// the 32-byte trailer. Offsets are recorded as each object is appended, so the order of these
// steps matters.
TEST(WebArchive, ABinaryListThatSharesOneObjectEverywhereStaysBounded) {
  // 2000 references to one 64 KiB data object: 128 MB once copied out.
  std::string body = "bplist00";
  std::vector<uint64_t> offsets;
  offsets.push_back(body.size());  // 0: the array
  body += "\xAF\x11\x07\xD0";      // array of 2000 entries, 2-byte references
  // Each reference is the big-endian number 1, the data object; the length 2 keeps its leading
  // zero byte.
  for (int i = 0; i < 2000; ++i) body += std::string("\x00\x01", 2);
  offsets.push_back(body.size());  // 1: the data
  // Marks data whose length follows as a four-byte integer, 0x00010000, or 65536.
  body += "\x4F\x12";
  body += std::string("\x00\x01\x00\x00", 4);
  body += std::string(65536, 'x');
  const uint64_t table = body.size();
  // Offsets are four bytes, high byte first: the array's is 8 and the data's is 8 + 4 + 4000 =
  // 4012.
  for (uint64_t o : offsets) body += std::string{static_cast<char>(o >> 24), static_cast<char>(o >> 16),
                                                 static_cast<char>(o >> 8), static_cast<char>(o)};
  std::string trailer(32, '\0');
  // Byte 6 gives the offset width, byte 7 the reference width, and byte 15 is the low byte of the
  // object count. The root index stays zero, which selects the array.
  trailer[6] = 4;
  trailer[7] = 2;
  trailer[15] = 2;
  for (int i = 0; i < 8; ++i) trailer[24 + i] = static_cast<char>(table >> (56 - 8 * i));
  body += trailer;
  // Calls the property list reader directly, since an array root isn't a valid web archive and
  // would be refused there whatever its size.
  auto v = read_property_list(body);
  ASSERT_FALSE(v.ok());
  // Matching the message shows that the size limit stopped the read, not a mistake in the
  // hand-built bytes.
  EXPECT_NE(v.error().find("too many bytes"), std::string::npos) << v.error();
}

}  // namespace
