// libFuzzer target for the XML reader and the CSL style check.
//
// Checks, for any input:
//   - neither crashes, however deep, large or entity-laden the text;
//   - a refused style always gets one of the writer-facing texts;
//   - an accepted style keeps its text unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "citations/csl_style.hpp"
#include "platform/xml_reader.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)platform::read_xml(text);
  auto style = citations::parse_csl_style(text);
  if (style.ok()) {
    check(style->text == text);
  } else {
    const std::string& e = style.error();
    check(e.rfind("That .csl file is a ", 0) == 0 || e.rfind("That file is not a CSL citation style", 0) == 0);
  }
  return 0;
}
