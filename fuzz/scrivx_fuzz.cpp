// libFuzzer target for the binder manifest reader and the small XML files of
// a project bundle (style table, style lists, comments).
//
// Checks, for any input: reading never crashes; a manifest either gives at
// least one top-level item or an error text; label colours have the form
// "#RRGGBB"; labels and statuses have ids and names; no target is below 1.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "ingest/scriv_import.hpp"

using namespace parvel;

namespace {

bool is_hex_color(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!((c[i] >= '0' && c[i] <= '9') || (c[i] >= 'A' && c[i] <= 'F'))) return false;
  return true;
}

void check_items(const std::vector<ingest::ScrivBinderItem>& items) {
  for (const auto& item : items) {
    if (item.target) check(*item.target >= 1);
    if (item.label_id) check(!item.label_id->empty() && *item.label_id != "-1");
    check_items(item.children);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = ingest::read_scriv_manifest(text);
  if (manifest.ok()) {
    check(!manifest->items.empty());
    check_items(manifest->items);
    for (const auto& l : manifest->labels) check(!l.id.empty() && !l.name.empty() && is_hex_color(l.color));
    for (const auto& s : manifest->statuses) check(!s.id.empty() && !s.name.empty());
  } else {
    check(!manifest.error().empty());
  }
  check(is_hex_color(ingest::scriv_color_to_hex(text)));
  const auto names = ingest::read_scriv_style_names(text);
  for (const auto& kind : ingest::read_scriv_style_kinds(text, names)) check(!kind.empty());
  for (const auto& [id, body] : ingest::read_scriv_comments(text)) check(!id.empty());
  return 0;
}
