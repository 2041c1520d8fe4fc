// libFuzzer target for the DOCX reader and the paragraph walk: bytes in,
// sections out, no database and no picture folder.
//
// Checks, for any input: reading and converting end without a crash; every
// section has a title and a level of 1 or 2, and every placed section names a
// section that comes before it as its parent.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_check.hpp"
#include "ingest/docx_import.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ingest::ImportFiles files;
  auto m = ingest::convert_docx(std::string(reinterpret_cast<const char*>(data), size), std::nullopt, files);
  check(files.written().empty());
  if (!m.ok()) {
    check(m.error().rfind("docx parse error: ", 0) == 0);
    return 0;
  }
  std::set<std::string> seen;
  check(m->placed.size() == m->sections.size());
  for (const auto& p : m->placed) {
    check(!p.section->title.empty());
    check(p.section->level == 1 || p.section->level == 2);
    if (p.parent_section) check(seen.count(*p.parent_section) == 1);
    seen.insert(p.section->id);
  }
  return 0;
}
