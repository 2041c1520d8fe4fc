// Replays every seed and saved crash input of one fuzz target through its
// entry point, so the inputs that once found faults keep being checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs() {
  std::vector<fs::path> out;
  for (const char* kind : {"seeds", "crashes"}) {
    fs::path dir = fs::path(PARVEL_SOURCE_DIR) / "fuzz" / kind / PARVEL_FUZZ_TARGET;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

TEST(FuzzReplay, PARVEL_FUZZ_CASE) {
  auto files = inputs();
  EXPECT_FALSE(files.empty()) << "no seeds for " << PARVEL_FUZZ_TARGET;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    SCOPED_TRACE(f.string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
