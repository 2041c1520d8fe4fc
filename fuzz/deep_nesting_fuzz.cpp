// libFuzzer target for the flattening of documents nested past the document
// reader's depth (stored content that imports made).
//
// Checks, for any input and both limits (the e-book's and the print
// engine's): it ends without a crash, and a text it rewrites reads as JSON
// afterwards and needs no second rewrite.
#include <cstdint>
#include <string>

#include "compile/deep_nesting.hpp"
#include "fuzz_check.hpp"
#include "json/value.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int limit : {compile::kMaxWrittenNesting, compile::kMaxPrintedNesting}) {
    std::string content(reinterpret_cast<const char*>(data), size);
    if (!compile::flatten_deep_nesting(content, limit)) continue;
    check(json::parse(content).ok());
    check(!compile::flatten_deep_nesting(content, limit));
  }
  return 0;
}
