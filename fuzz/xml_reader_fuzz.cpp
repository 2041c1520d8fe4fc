// libFuzzer target for the XML pull reader, in both white-space modes.
//
// Checks, for any input: reading ends (no crash, no hang); every start has
// its end or the reading failed; no text event is empty, and with trimming no
// text starts or ends with XML white space; nesting never passes the limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/xml_reader.hpp"

using namespace parvel;

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void read(std::string_view data, platform::XmlWhitespace ws) {
  platform::XmlPullReader r(data, ws);
  size_t depth = 0;
  while (const platform::XmlEvent* e = r.next()) {
    switch (e->kind) {
      case platform::XmlEventKind::Start:
        ++depth;
        check(depth <= platform::XmlLimits{}.max_depth);
        break;
      case platform::XmlEventKind::End:
        check(depth > 0);
        --depth;
        break;
      case platform::XmlEventKind::Text:
        check(!e->text.empty());
        if (ws == platform::XmlWhitespace::Trim) check(!is_space(e->text.front()) && !is_space(e->text.back()));
        break;
      default:
        break;
    }
  }
  check(r.failed() == !r.error().empty());
  if (!r.failed()) check(depth == 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read(text, platform::XmlWhitespace::Trim);
  read(text, platform::XmlWhitespace::Keep);
  return 0;
}
