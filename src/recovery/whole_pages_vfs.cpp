#include "recovery/whole_pages_vfs.hpp"

#include "db/sqlite.hpp"
#include "db/vfs_layer.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <system_error>
#include <mutex>

namespace parvel::recovery {
namespace {

constexpr const char* kName = "parvel-whole-pages";

struct WholeFile {
  db::LayerFile layer;
  bool main_db;
};

int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  const int rc = db::beneath(f)->pMethods->xRead(db::beneath(f), buf, n, at);
  // The engine zero-fills a short read and goes on; for the database itself
  // those zeros are bytes the file does not hold.
  if (rc == SQLITE_IOERR_SHORT_READ && reinterpret_cast<WholeFile*>(f)->main_db) return SQLITE_IOERR_READ;
  return rc;
}
// No memory-mapped reads: every page comes through x_read.
int x_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int x_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = [] {
  sqlite3_io_methods m = db::passed_on_methods(3);
  m.xRead = x_read;
  m.xFetch = x_fetch;
  m.xUnfetch = x_unfetch;
  return m;
}();

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* w = reinterpret_cast<WholeFile*>(f);
  w->layer.beneath = reinterpret_cast<sqlite3_file*>(w + 1);
  w->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  w->layer.base.pMethods = nullptr;
  sqlite3_vfs* under = db::beneath(vfs);
  const int rc = under->xOpen(under, name, w->layer.beneath, flags, out_flags);
  if (rc == SQLITE_OK && w->layer.beneath->pMethods) w->layer.base.pMethods = &kMethods;
  return rc;
}

}  // namespace

const char* whole_pages_vfs_name() {
  static std::once_flag once;
  std::call_once(once, [] {
    static sqlite3_vfs vfs = db::passed_on_vfs(kName, sqlite3_vfs_find(nullptr), sizeof(WholeFile));
    vfs.xOpen = x_open;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kName;
}

std::string whole_pages_uri(const std::filesystem::path& file) {
  std::error_code ec;
  return db::file_uri(std::filesystem::absolute(file, ec).native(), std::string("vfs=") + whole_pages_vfs_name());
}

}  // namespace parvel::recovery
