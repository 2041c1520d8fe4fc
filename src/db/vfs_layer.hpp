// What a file layer over the engine's own needs, whatever it changes: the
// calls it leaves alone passed on to the layer beneath.
//
// A layer's file begins with `LayerFile`; the file of the layer beneath
// lies in the same allocation, right behind the layer's own. A layer's
// `sqlite3_vfs` holds the layer beneath in `pAppData`.
#pragma once

#include <sqlite3.h>

namespace parvel::db {

struct LayerFile {
  sqlite3_file base;
  sqlite3_file* beneath;
};

inline sqlite3_file* beneath(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f)->beneath; }
inline sqlite3_vfs* beneath(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Methods that pass every call on to the file beneath: of version 1 (no
// shared memory, no mapped reads) or 3.
sqlite3_io_methods passed_on_methods(int version);

// A layer named `name` over `under` whose every call but the open passes on
// to it; room for a file of `file_size` bytes with the file beneath behind.
sqlite3_vfs passed_on_vfs(const char* name, sqlite3_vfs* under, int file_size);

}  // namespace parvel::db
