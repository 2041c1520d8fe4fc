// Link addresses made valid for the written files, or refused.
#include <gtest/gtest.h>

#include "platform/link_address.hpp"

using parvel::platform::valid_link_uri;

TEST(LinkAddress, ValidAddressesStayByteForByte) {
  for (const char* address : {"https://example.org/a?b=1&c=2#top", "http://[::1]:8080/x", "mailto:ann@example.org",
                              "https://user:pw@example.org:443/p%20q?x=%5B1%5D", "https://example.org/~a/b_c.d-e",
                              "https://example.org/a(b)*,;=!$'", "chapter2.xhtml#n1", "https://example.org:8080"}) {
    auto uri = valid_link_uri(address);
    ASSERT_TRUE(uri) << address;
    EXPECT_EQ(*uri, address);
  }
}

TEST(LinkAddress, InvalidBytesArePercentEncoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.org/#/#a:b", "https://example.org/#/%23a:b"},
      {"https://example.org/a b/[x]?q=1 2#frag ment", "https://example.org/a%20b/%5Bx%5D?q=1%202#frag%20ment"},
      {"https://example.org/%zz/%41%4", "https://example.org/%25zz/%41%254"},
      {"https://example.org/a\"b<c>{d}|e^f`g\\h", "https://example.org/a%22b%3Cc%3E%7Bd%7D%7Ce%5Ef%60g%5Ch"},
      {"https://example.org/caf\xC3\xA9", "https://example.org/caf%C3%A9"},
      {"https://ex\xC3\xA4mple.org/", "https://ex%C3%A4mple.org/"},
      {"  https://example.org/x  ", "https://example.org/x"},
      {"mailto:Ann Lee <ann@example.org>", "mailto:Ann%20Lee%20%3Cann@example.org%3E"},
      {"HTTPS://Example.org/?a=[1]&b=?", "HTTPS://Example.org/?a=%5B1%5D&b=?"},
  };
  for (const auto& [address, expected] : cases) {
    auto uri = valid_link_uri(address);
    ASSERT_TRUE(uri) << address;
    EXPECT_EQ(*uri, expected) << address;
  }
}

TEST(LinkAddress, AddressesThatCannotBeMadeValid) {
  for (const char* address : {"", "   ", "https://", "http:example.org", "https://exa mple.org/", "https://a:port/",
                              "https://[not-ip]/", "https://[::1/", "1http://example.org", "ht tp://example.org",
                              "https://example.org/\x01", "https://:80/", "http://ann@/", "https://a[b]c/"}) {
    EXPECT_FALSE(valid_link_uri(address)) << address;
  }
}
