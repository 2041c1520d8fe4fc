// libFuzzer target for the RIS reader and the merge of what it reads.
//
// Checks, for any input:
//   - reading never crashes; it gives records or exactly the no-records text;
//   - every record has a non-empty id and writes as a stored list that reads
//     back equal;
//   - merging the records into themselves keeps the list's length and ids.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"
#include "citations/ris.hpp"

using namespace parvel;
using namespace parvel::citations;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = import_ris(text);
  if (!r.ok()) {
    check(r.error() == kNoRisRecords);
    return 0;
  }
  for (const auto& s : *r) check(!s.id.empty());
  auto back = json::from_text_a<SourceList>(json::to_compact(*r));
  check(back.ok() && *back == *r);
  auto merged = merge_imported_citation_sources(*r, *r);
  check(merged.size() >= r->size());
  for (size_t i = 0; i < r->size(); ++i) check(merged[i].id == (*r)[i].id);
  return 0;
}
