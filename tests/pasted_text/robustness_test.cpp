#include <gtest/gtest.h>

#include <random>

#include "pasted_text/pasted_text.hpp"

namespace parvel::pasted_text {
namespace {

TEST(Robustness, MutatedContentPassesOrRoundTrips) {
  const std::string seed =
      R"({"type":"doc","content":[{"type":"paragraph","attrs":{"pastedText":{"len":9,"at":[[0,3],[4,9,1]]}},)"
      R"("content":[{"type":"text","text":"abc"},{"type":"hardBreak"},{"type":"text","text":"defgh","marks":[{"type":"bold"},{"type":"pasted"}]}]}]})";
  std::mt19937 rng(777);
  const char alphabet[] = "{}[]\":,0123456789";
  for (int round = 0; round < 1500; ++round) {
    std::string s = seed;
    size_t at = rng() % s.size();
    if (rng() % 2)
      s.erase(at, 1 + rng() % 4);
    else
      s[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
    std::string expanded = expand_pasted_text(s);
    std::string collapsed = collapse_pasted_text(expanded);
    // Whatever survives, a second expansion of the stored form is stable.
    EXPECT_EQ(expand_pasted_text(collapse_pasted_text(expand_pasted_text(collapsed))),
              expand_pasted_text(collapsed));
  }
}

}  // namespace
}  // namespace parvel::pasted_text
