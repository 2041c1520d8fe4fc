// A disk that fills up, for the engine: its default file system wrapped so
// that a test can say how many more bytes fit before every write answers as a
// full disk does.
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace parvel::test_support {

// The default file system of the engine with a disk that takes `room` more
// bytes and then answers every write as a full disk does.
class FullDisk {
 public:
  FullDisk() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "parvel-full-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.xOpen = &FullDisk::open;
    vfs_.pAppData = this;
    methods_ = {};
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  void set_room(int64_t bytes) { room_ = bytes; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    FullDisk* disk;
  };
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    auto* self = static_cast<FullDisk*>(vfs->pAppData);
    auto* f = reinterpret_cast<File*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->disk = self;
    f->base.pMethods = nullptr;
    const int rc = self->base_->xOpen(self->base_, name, f->real, flags, out);
    if (rc != SQLITE_OK || !f->real->pMethods) return rc;
    self->wrap(f->real->pMethods);
    f->base.pMethods = &self->methods_;
    return rc;
  }

  void wrap(const sqlite3_io_methods* m) {
    if (methods_.iVersion) return;
    real_methods_ = *m;
    methods_ = *m;
    methods_.xClose = [](sqlite3_file* f) {
      sqlite3_file* r = real(f);
      return r->pMethods->xClose(r);
    };
    methods_.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
      sqlite3_file* r = real(f);
      return r->pMethods->xRead(r, p, n, at);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
      FullDisk* disk = reinterpret_cast<File*>(f)->disk;
      if (disk->room_ >= 0) {
        if (n > disk->room_) return SQLITE_FULL;
        disk->room_ -= n;
      }
      sqlite3_file* r = real(f);
      return r->pMethods->xWrite(r, p, n, at);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      sqlite3_file* r = real(f);
      return r->pMethods->xTruncate(r, size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      sqlite3_file* r = real(f);
      return r->pMethods->xSync(r, flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      sqlite3_file* r = real(f);
      return r->pMethods->xFileSize(r, size);
    };
    methods_.xLock = [](sqlite3_file* f, int level) {
      sqlite3_file* r = real(f);
      return r->pMethods->xLock(r, level);
    };
    methods_.xUnlock = [](sqlite3_file* f, int level) {
      sqlite3_file* r = real(f);
      return r->pMethods->xUnlock(r, level);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      sqlite3_file* r = real(f);
      return r->pMethods->xCheckReservedLock(r, out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      sqlite3_file* r = real(f);
      return r->pMethods->xFileControl(r, op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) {
      sqlite3_file* r = real(f);
      return r->pMethods->xSectorSize(r);
    };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      sqlite3_file* r = real(f);
      return r->pMethods->xDeviceCharacteristics(r);
    };
    // No shared memory and no memory-mapped reads: the books use a rollback
    // journal, and every write must pass through xWrite.
    methods_.iVersion = 1;
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  sqlite3_io_methods real_methods_{};
  int64_t room_ = -1;
};

}  // namespace parvel::test_support
