#include "db/vfs_layer.hpp"

namespace parvel::db {

namespace {

int pass_close(sqlite3_file* f) { return beneath(f)->pMethods->xClose(beneath(f)); }
int pass_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return beneath(f)->pMethods->xRead(beneath(f), buf, n, at);
}
int pass_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  return beneath(f)->pMethods->xWrite(beneath(f), buf, n, at);
}
int pass_truncate(sqlite3_file* f, sqlite3_int64 size) { return beneath(f)->pMethods->xTruncate(beneath(f), size); }
int pass_sync(sqlite3_file* f, int flags) { return beneath(f)->pMethods->xSync(beneath(f), flags); }
int pass_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return beneath(f)->pMethods->xFileSize(beneath(f), size);
}
int pass_lock(sqlite3_file* f, int level) { return beneath(f)->pMethods->xLock(beneath(f), level); }
int pass_unlock(sqlite3_file* f, int level) { return beneath(f)->pMethods->xUnlock(beneath(f), level); }
int pass_check_reserved(sqlite3_file* f, int* out) {
  return beneath(f)->pMethods->xCheckReservedLock(beneath(f), out);
}
int pass_file_control(sqlite3_file* f, int op, void* arg) {
  return beneath(f)->pMethods->xFileControl(beneath(f), op, arg);
}
int pass_sector_size(sqlite3_file* f) { return beneath(f)->pMethods->xSectorSize(beneath(f)); }
int pass_device(sqlite3_file* f) { return beneath(f)->pMethods->xDeviceCharacteristics(beneath(f)); }
int pass_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  if (beneath(f)->pMethods->iVersion < 2) return SQLITE_IOERR;
  return beneath(f)->pMethods->xShmMap(beneath(f), region, size, extend, out);
}
int pass_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  if (beneath(f)->pMethods->iVersion < 2) return SQLITE_IOERR;
  return beneath(f)->pMethods->xShmLock(beneath(f), offset, n, flags);
}
void pass_shm_barrier(sqlite3_file* f) {
  if (beneath(f)->pMethods->iVersion >= 2) beneath(f)->pMethods->xShmBarrier(beneath(f));
}
int pass_shm_unmap(sqlite3_file* f, int del) {
  if (beneath(f)->pMethods->iVersion < 2) return SQLITE_OK;
  return beneath(f)->pMethods->xShmUnmap(beneath(f), del);
}
int pass_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  if (beneath(f)->pMethods->iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return beneath(f)->pMethods->xFetch(beneath(f), at, n, out);
}
int pass_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  if (beneath(f)->pMethods->iVersion < 3) return SQLITE_OK;
  return beneath(f)->pMethods->xUnfetch(beneath(f), at, p);
}

int pass_delete(sqlite3_vfs* v, const char* name, int sync) { return beneath(v)->xDelete(beneath(v), name, sync); }
int pass_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return beneath(v)->xAccess(beneath(v), name, flags, out);
}
int pass_full_path(sqlite3_vfs* v, const char* name, int n, char* out) {
  return beneath(v)->xFullPathname(beneath(v), name, n, out);
}
void* pass_dl_open(sqlite3_vfs* v, const char* name) { return beneath(v)->xDlOpen(beneath(v), name); }
void pass_dl_error(sqlite3_vfs* v, int n, char* out) { beneath(v)->xDlError(beneath(v), n, out); }
void (*pass_dl_sym(sqlite3_vfs* v, void* h, const char* sym))(void) { return beneath(v)->xDlSym(beneath(v), h, sym); }
void pass_dl_close(sqlite3_vfs* v, void* h) { beneath(v)->xDlClose(beneath(v), h); }
int pass_randomness(sqlite3_vfs* v, int n, char* out) { return beneath(v)->xRandomness(beneath(v), n, out); }
int pass_sleep(sqlite3_vfs* v, int us) { return beneath(v)->xSleep(beneath(v), us); }
int pass_time(sqlite3_vfs* v, double* out) { return beneath(v)->xCurrentTime(beneath(v), out); }
int pass_last_error(sqlite3_vfs* v, int n, char* out) {
  return beneath(v)->xGetLastError ? beneath(v)->xGetLastError(beneath(v), n, out) : 0;
}
int pass_time64(sqlite3_vfs* v, sqlite3_int64* out) { return beneath(v)->xCurrentTimeInt64(beneath(v), out); }

}  // namespace

sqlite3_io_methods passed_on_methods(int version) {
  if (version < 3)
    return {1,         pass_close,     pass_read,           pass_write,       pass_truncate,
            pass_sync, pass_file_size, pass_lock,           pass_unlock,      pass_check_reserved,
            pass_file_control, pass_sector_size, pass_device, nullptr,        nullptr,
            nullptr,   nullptr,        nullptr,             nullptr};
  return {3,         pass_close,     pass_read,           pass_write,       pass_truncate,
          pass_sync, pass_file_size, pass_lock,           pass_unlock,      pass_check_reserved,
          pass_file_control, pass_sector_size, pass_device, pass_shm_map,   pass_shm_lock,
          pass_shm_barrier,  pass_shm_unmap,   pass_fetch,  pass_unfetch};
}

sqlite3_vfs passed_on_vfs(const char* name, sqlite3_vfs* under, int file_size) {
  return {2,        file_size + under->szOsFile, under->mxPathname, nullptr,      name,
          under,    nullptr,        pass_delete,  pass_access,       pass_full_path, pass_dl_open,
          pass_dl_error, pass_dl_sym, pass_dl_close, pass_randomness, pass_sleep,    pass_time,
          pass_last_error, pass_time64, nullptr, nullptr, nullptr};
}

}  // namespace parvel::db
