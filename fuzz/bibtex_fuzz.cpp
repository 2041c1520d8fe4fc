// libFuzzer target for the BibTeX reader: the entry parser, name splitting,
// TeX text and the mapping onto sources.
//
// Checks, for any input:
//   - reading never crashes and fails only with the ".bib" text;
//   - valid UTF-8 in gives valid UTF-8 in every field;
//   - the name splitter and the TeX reducer never crash on the raw text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"
#include "citations/bibtex.hpp"
#include "platform/unicode.hpp"

using namespace parvel;
using namespace parvel::citations;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = import_bibtex(text);
  const bool utf8 = platform::is_valid_utf8(text);
  if (!r.ok()) {
    check(r.error().rfind(kBibReadFailed, 0) == 0);
  } else if (utf8) {
    for (const auto& s : *r) {
      for (const std::string* f : {&s.title, &s.container_title, &s.publisher, &s.note, &s.pages, &s.url})
        check(platform::is_valid_utf8(*f));
      for (const auto& a : s.authors) check(platform::is_valid_utf8(a));
    }
  }
  if (size < 4096) {
    (void)collect_bibtex_person_names(split_bibtex_names(text));
    std::string plain = tex_to_plain_text(text);
    if (utf8) check(platform::is_valid_utf8(plain));
  }
  return 0;
}
