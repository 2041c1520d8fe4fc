// Damaged project files made from intact ones: pages found through SQLite's
// dbstat table are zeroed or cut, the file is shortened or its header
// overwritten.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace parvel::test_damage {

inline int64_t page_size(db::Connection& c) { return *c.one<int64_t>("PRAGMA page_size"); }

// Page numbers of a table or index by the dbstat query's condition.
inline std::vector<int64_t> pages(db::Connection& c, const std::string& where) {
  return *c.all<int64_t>("SELECT pageno FROM dbstat WHERE " + where + " ORDER BY pageno");
}

// Writes `bytes` at `offset` of the file.
inline void patch(const std::filesystem::path& file, int64_t offset, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void zero_page(const std::filesystem::path& file, int64_t page, int64_t size) {
  patch(file, (page - 1) * size, std::string(static_cast<size_t>(size), '\0'));
}

// Cuts every overflow chain of a table after its first page: the first page's
// pointer to the next one becomes 0 (the chain then ends too early).
inline void cut_overflow_chains(const std::filesystem::path& file, const std::string& table) {
  std::vector<int64_t> firsts;
  int64_t size = 0;
  {
    auto c = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
    size = page_size(*c);
    firsts = pages(*c, "name='" + table + "' AND pagetype='overflow' AND path LIKE '%+000000'");
  }
  ASSERT_FALSE(firsts.empty());
  for (int64_t p : firsts) patch(file, (p - 1) * size, std::string(4, '\0'));
}

}  // namespace parvel::test_damage
