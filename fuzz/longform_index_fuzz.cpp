// libFuzzer target for the front matter readers of Markdown notes: the
// Longform index of an index note and the title of a note's front matter.
//
// Checks, for any input: both end without a crash; a scene's name is never
// empty; a title is never empty and the body never longer than the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.hpp"
#include "ingest/markdown_folders.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto index = ingest::parse_longform_index(text)) {
    for (const auto& s : index->scenes) check(!s.name.empty());
    for (const auto& p : index->ignored_files) check(!p.empty());
  }
  auto [body, title] = ingest::read_front_matter_title(text);
  check(body.size() <= size);
  if (title) check(!title->empty());
  return 0;
}
