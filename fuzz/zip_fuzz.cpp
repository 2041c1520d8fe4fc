// libFuzzer target for the zip reader and the rule that turns entry names
// into paths inside an extraction folder.
//
// Checks, for any input:
//   - opening and reading never crash, and a read that succeeds gives exactly
//     the size the archive declares (within the cap);
//   - an entry name, taken as a path, never climbs out of the folder: no ".."
//     part, no root, no drive.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.hpp"
#include "backup/zip.hpp"

using namespace parvel;

namespace {


void check_enclosed(std::string_view name) {
  std::filesystem::path rel;
  if (!zip::enclosed_name(name, rel)) return;
  check(!rel.is_absolute());
  for (const auto& part : rel) {
    check(part != "..");
    const std::string text = part.string();
    check(text.find('\0') == std::string::npos);
    check(text.find('/') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_enclosed(bytes);

  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("parvel-zip-fuzz-" + std::to_string(::getpid()) + ".zip");
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  auto reader = zip::Reader::open(file);
  if (!reader.ok()) return 0;
  constexpr uint64_t kCap = 1u << 20;
  for (size_t i = 0; i < reader->entries().size() && i < 64; ++i) {
    const zip::EntryInfo& e = reader->entries()[i];
    check_enclosed(e.name);
    auto got = reader->read(i, kCap);
    if (got.ok()) check(got->size() == e.size);
  }
  return 0;
}
