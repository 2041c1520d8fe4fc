// libFuzzer target for the JSON parser, the writers and the record readers.
//
// Checks, for any input:
//   - parsing never crashes; a parsed value printed compact or indented parses
//     back to an equal value;
//   - a request read with its byte arrays taken out is the plain parse once
//     they are put back, and fails exactly as the plain parse fails;
//   - a record that the text reader accepts reads the same through the value
//     reader, and reader A accepts what reader B accepts (shared records and
//     the book style).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "json/record.hpp"
#include "json/request_bytes.hpp"
#include "json/shared_records.hpp"
#include "json/value.hpp"
#include "theme_config/style.hpp"

using namespace parvel;

namespace {


template <class T>
void record_paths(std::string_view text, const Result<json::Value>& parsed) {
  auto b = json::from_text_b<T>(text);
  auto a = json::from_text_a<T>(text);
  if (b.ok()) {
    check(a.ok());
    check(json::to_compact(*a) == json::to_compact(*b));
    if (parsed.ok()) {
      auto v = json::from_value<T>(*parsed);
      check(v.ok());
      check(json::to_compact(*v) == json::to_compact(*b));
    }
    auto again = json::from_text_b<T>(json::to_pretty(*b));
    check(again.ok());
  }
  if (parsed.ok()) {
    auto v = json::from_value<T>(*parsed);
    if (v.ok()) check(json::to_string(json::to_value(*v)).size() > 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  if (parsed.ok()) {
    std::string compact = json::to_string(*parsed);
    auto back = json::parse(compact);
    check(back.ok());
    check(*back == *parsed);
    check(json::to_string(*back) == compact);
    auto pretty = json::parse(json::to_string_pretty(*parsed));
    check(pretty.ok());
    check(*pretty == *parsed);
  }
  auto request = json::parse_request(text);
  check(request.ok() == parsed.ok());
  if (request.ok()) {
    if (json::Value* args = request->find("args"); args && args->is_object()) {
      std::vector<std::string> names;
      for (const auto& m : args->as_object())
        if (auto name = json::taken_bytes_name(m.first); !name.empty()) names.emplace_back(name);
      for (const auto& name : names) json::restore_taken_bytes(*args, name);
    }
    check(json::to_string(*request) == json::to_string(*parsed));
  } else {
    check(request.error() == parsed.error());
  }
  record_paths<shared::SheetEntry>(text, parsed);
  record_paths<shared::CompileMeta>(text, parsed);
  record_paths<shared::TimelinePageSpec>(text, parsed);
  record_paths<std::vector<shared::NewTimelineEvent>>(text, parsed);
  record_paths<shared::ExportFormat>(text, parsed);
  record_paths<theme_config::ProjectStyleConfig>(text, parsed);
  record_paths<theme_config::ChapterHeaderConfig>(text, parsed);
  return 0;
}
