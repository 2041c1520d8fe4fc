// Random book styles written in every form read back equal through every
// reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "json/record.hpp"
#include "theme_config/style.hpp"

namespace parvel::theme_config {
namespace {

class Randomizer {
 public:
  explicit Randomizer(uint32_t seed) : rng_(seed) {}

  template <class T>
  void fill(T& v) {
    if constexpr (json::DeclaredRecord<T>) {
      const auto& d = json_record(json::Tag<T>{});
      std::apply([&](const auto&... f) { (fill(v.*f.member), ...); }, d.fields);
    } else if constexpr (json::DeclaredEnum<T>) {
      const auto& vs = json_enum(json::Tag<T>{}).variants;
      v = vs[pick(vs.size())].value;
    } else if constexpr (std::is_same_v<T, std::string>) {
      v = text();
    } else if constexpr (std::is_same_v<T, bool>) {
      v = pick(2) == 1;
    } else if constexpr (std::is_same_v<T, float>) {
      // Any finite float, small and huge ones included.
      for (;;) {
        uint32_t bits = static_cast<uint32_t>(rng_());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) {
          v = pick(3) == 0 ? f : static_cast<float>(pick(2000)) / 8.0f;
          return;
        }
      }
    } else if constexpr (std::is_integral_v<T>) {
      v = static_cast<T>(rng_());
    } else if constexpr (json::decl::is_optional<T>::value) {
      if (pick(2)) {
        typename T::value_type inner{};
        fill(inner);
        v = std::move(inner);
      } else {
        v.reset();
      }
    }
  }

 private:
  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }

  std::string text() {
    static const char* pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                                   "\xC3\xA9", "\xE2\x9D\xA7", "\xF0\x9F\x98\x80", "#7a3d00", "{", "]", ","};
    std::string s;
    size_t n = pick(6);
    for (size_t k = 0; k < n; ++k) s += pieces[pick(sizeof pieces / sizeof *pieces)];
    return s;
  }

  std::mt19937 rng_;
};

TEST(StyleRoundTrip, EveryFormThroughEveryReader) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    ProjectStyleConfig s = default_project_style();
    Randomizer(seed).fill(s);
    const std::string compact = style_to_compact(s);
    const std::string pretty = style_to_pretty(s);
    const json::Value value = style_to_value(s);
    const std::string printed = json::to_string(value);
    for (const std::string* text : {&compact, &pretty, &printed}) {
      auto a = style_from_text_a(*text);
      auto b = style_from_text_b(*text);
      ASSERT_TRUE(a.ok()) << "seed " << seed << ": " << a.error();
      ASSERT_TRUE(b.ok()) << "seed " << seed << ": " << b.error();
      EXPECT_EQ(style_to_compact(*a), compact) << "seed " << seed;
      EXPECT_EQ(style_to_compact(*b), compact) << "seed " << seed;
    }
    auto v = style_from_value(value);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(style_to_compact(*v), compact) << "seed " << seed;
    auto parsed = json::parse(pretty);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(style_to_compact(*style_from_value(*parsed)), compact) << "seed " << seed;
  }
}

}  // namespace
}  // namespace parvel::theme_config
