// libFuzzer target for the import of a zipped project bundle: an archive's
// bytes in, its binder stored in an in-memory project (no picture or research
// folder, so nothing is written to disk), then taken back.
//
// Checks, for any input: reading and importing end without a crash; a failed
// import leaves the project as it was; a successful one creates the import
// folder under Draft and stores no more documents than the manifest names
// (plus the two import folders and the "Unknown" folder).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "fuzz_check.hpp"
#include "ingest/scriv_import.hpp"

using namespace parvel;

namespace {

size_t count_items(const std::vector<ingest::ScrivBinderItem>& items) {
  size_t n = 0;
  for (const auto& i : items) n += 1 + count_items(i.children);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = ingest::read_scriv_archive(std::string(reinterpret_cast<const char*>(data), size), "fuzz.zip");
  if (!archive.ok()) {
    check(!archive.error().empty());
    return 0;
  }
  static db::Connection conn = [] {
    auto c = db::open_project_db();
    check(c.ok());
    return std::move(*c);
  }();
  static const db::SystemFolderIds ids = [] {
    auto i = db::ensure_system_folders(conn);
    check(i.ok());
    return *i;
  }();
  const int64_t before = *conn.count("SELECT COUNT(*) FROM documents");
  // The import runs inside a transaction of ours that is rolled back after.
  auto tx = conn.transaction_immediate();
  check(tx.ok());
  auto folder = ingest::import_scriv(archive->manifest, archive->items, archive->images, conn, ids.draft,
                                     ids.research, std::nullopt, std::nullopt);
  const int64_t after = *conn.count("SELECT COUNT(*) FROM documents");
  if (folder.ok()) {
    auto doc = db::load_document(conn, *folder);
    check(doc.ok() && doc->has_value() && (*doc)->parent_id == ids.draft);
    auto manifest = ingest::read_scriv_manifest(archive->manifest);
    check(manifest.ok());
    check(after - before <= static_cast<int64_t>(count_items(manifest->items)) + 3);
  } else {
    check(!folder.error().empty());
    check(after == before);
  }
  tx->rollback();
  check(*conn.count("SELECT COUNT(*) FROM documents") == before);
  return 0;
}
