// libFuzzer target for the archive reader of the importers.
//
// Checks, for any input: opening and reading every entry ends without a crash;
// an entry that reads is never larger than the entry limit, and the archive's
// total never passes the import limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.hpp"
#include "ingest/import_archive.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = ingest::ImportArchive::open(std::string(reinterpret_cast<const char*>(data), size), "fuzz.zip");
  if (!archive.ok()) return 0;
  for (size_t i = 0; i < archive->entries().size(); ++i) {
    auto entry = archive->read(i);
    if (entry.ok()) check(entry->size() <= ingest::kMaxEntryBytes);
    std::filesystem::path out;
    if (zip::enclosed_name(archive->entries()[i].name, out)) {
      for (const auto& part : out) check(part != "..");
      check(!out.is_absolute());
    }
  }
  check(archive->bytes_read() <= ingest::kMaxImportBytes);
  return 0;
}
