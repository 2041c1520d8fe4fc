// Requests whose arguments carry large byte arrays.
#include <gtest/gtest.h>

#include <string>

#include "json/request_bytes.hpp"

namespace parvel::json {
namespace {

std::string bytes_text(size_t n, const std::string& last = "7", const std::string& sep = ",") {
  std::string s = "[";
  for (size_t i = 0; i + 1 < n; ++i) s += std::to_string(i % 256) + sep;
  return s + last + "]";
}

TEST(RequestBytes, TakesPlainByteArraysOfTheArgumentsOnly) {
  const std::string big = bytes_text(2000);
  auto v = parse_request(R"({"cmd":"x","args":{"a":1,"png":)" + big + R"(,"b":"c"}})");
  ASSERT_TRUE(v.ok()) << v.error();
  const Value& args = *v->find("args");
  EXPECT_TRUE(args.find("png")->is_null());
  ASSERT_TRUE(args.find(taken_bytes_key("png"))->is_string());
  const std::string& b = args.find(taken_bytes_key("png"))->as_string();
  ASSERT_EQ(b.size(), 2000u);
  EXPECT_EQ(static_cast<unsigned char>(b[255]), 255);
  EXPECT_EQ(b.back(), 7);
  EXPECT_EQ(args.find("b")->as_string(), "c");
  EXPECT_EQ(taken_bytes_name(taken_bytes_key("png")), "png");
  EXPECT_EQ(taken_bytes_name("png"), "");

  // Put back, the arguments are what the plain parse reads.
  Value restored = args;
  restore_taken_bytes(restored, "png");
  auto plain = parse(R"({"a":1,"png":)" + big + R"(,"b":"c"})");
  EXPECT_EQ(to_string(restored), to_string(*plain));
}

TEST(RequestBytes, EverythingElseIsTheOrdinaryParse) {
  const std::string cases[] = {
      // arrays that are not plain bytes, or too short to be worth it
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "256") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "-1") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "1.5") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "1e2") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "\"a\"") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "[1]") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(100) + "}}",
      // not a member of the arguments
      R"({"cmd":"x","png":)" + bytes_text(2000) + R"(,"args":{"p":{"png":)" + bytes_text(2000) + "}}}",
      // a repeated key keeps its later value
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000) + R"(,"png":[1]}})",
      // texts that do not parse fail as they do anyway
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000, "01") + "}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000) + "}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000) + ",}}",
      R"({"cmd":"x","args":{"png":)" + bytes_text(2000) + "}} x",
      R"({"cmd":"\ud800","args":{"png":)" + bytes_text(2000) + "}}",
      "[1,2]",
      "",
  };
  for (const std::string& text : cases) {
    auto taken = parse_request(text);
    auto plain = parse(text);
    ASSERT_EQ(taken.ok(), plain.ok()) << text.substr(0, 60);
    if (plain.ok())
      EXPECT_EQ(to_string(*taken), to_string(*plain)) << text.substr(0, 60);
    else
      EXPECT_EQ(taken.error(), plain.error()) << text.substr(0, 60);
  }
  // White space anywhere in the array is still a plain byte array.
  auto spaced = parse_request(R"({ "args" : { "png" : )" + bytes_text(2000, "7", " ,\n\t") + " } }");
  ASSERT_TRUE(spaced.ok());
  EXPECT_TRUE(spaced->find("args")->find(taken_bytes_key("png")) != nullptr);
}

}  // namespace
}  // namespace parvel::json
