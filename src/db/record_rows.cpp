#include "db/record_rows.hpp"

#include <climits>

#include "platform/unicode.hpp"

namespace parvel::db {

bool read_lenient(const Row& row, int i, std::string& out) {
  if (i < 0 || i >= row.column_count()) return true;
  const int t = row.column_type(i);
  if (t == SQLITE_NULL) return true;
  const auto* p = t == SQLITE_BLOB ? static_cast<const char*>(sqlite3_column_blob(row.raw(), i))
                                   : reinterpret_cast<const char*>(sqlite3_column_text(row.raw(), i));
  const std::string_view bytes(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(row.raw(), i)));
  if (t == SQLITE_TEXT && is_valid_utf8(bytes)) {
    out.assign(bytes);
    return false;
  }
  out = platform::to_valid_utf8(bytes);
  return true;
}

bool read_lenient(const Row& row, int i, std::optional<std::string>& out) {
  if (i >= 0 && i < row.column_count() && row.column_type(i) == SQLITE_NULL) {
    out.reset();
    return false;
  }
  std::string v;
  const bool mended = read_lenient(row, i, v);
  out = std::move(v);
  return mended;
}

bool read_lenient(const Row& row, int i, int64_t& out) {
  if (i < 0 || i >= row.column_count() || row.column_type(i) != SQLITE_INTEGER) return true;
  out = sqlite3_column_int64(row.raw(), i);
  return false;
}

bool read_lenient(const Row& row, int i, std::optional<int64_t>& out) {
  if (i >= 0 && i < row.column_count() && row.column_type(i) == SQLITE_NULL) {
    out.reset();
    return false;
  }
  int64_t v = 0;
  if (read_lenient(row, i, v)) {
    out.reset();
    return true;
  }
  out = v;
  return false;
}

bool read_lenient(const Row& row, int i, int32_t& out) {
  int64_t v = 0;
  if (read_lenient(row, i, v) || v < INT32_MIN || v > INT32_MAX) return true;
  out = static_cast<int32_t>(v);
  return false;
}

bool read_lenient(const Row& row, int i, std::optional<int32_t>& out) {
  if (i >= 0 && i < row.column_count() && row.column_type(i) == SQLITE_NULL) {
    out.reset();
    return false;
  }
  int32_t v = 0;
  if (read_lenient(row, i, v)) {
    out.reset();
    return true;
  }
  out = v;
  return false;
}

bool read_lenient(const Row& row, int i, double& out) {
  auto v = row.f64(i);
  if (!v.ok()) return true;
  out = *v;
  return false;
}

bool read_lenient(const Row& row, int i, std::optional<double>& out) {
  if (i >= 0 && i < row.column_count() && row.column_type(i) == SQLITE_NULL) {
    out.reset();
    return false;
  }
  double v = 0;
  if (read_lenient(row, i, v)) {
    out.reset();
    return true;
  }
  out = v;
  return false;
}

bool read_lenient(const Row& row, int i, bool& out) {
  int64_t v = 0;
  if (read_lenient(row, i, v)) return true;
  out = v != 0;
  return false;
}


bool reads_strictly(const Row& row, int i, const std::string*) { return row.text_view(i).ok(); }
bool reads_strictly(const Row& row, int i, const std::optional<std::string>*) {
  return row.column_type(i) == SQLITE_NULL || row.text_view(i).ok();
}
bool reads_strictly(const Row& row, int i, const int64_t*) { return row.i64(i).ok(); }
bool reads_strictly(const Row& row, int i, const std::optional<int64_t>*) { return row.opt_i64(i).ok(); }
bool reads_strictly(const Row& row, int i, const int32_t*) { return row.i32(i).ok(); }
bool reads_strictly(const Row& row, int i, const std::optional<int32_t>*) { return row.opt_i32(i).ok(); }
bool reads_strictly(const Row& row, int i, const double*) { return row.f64(i).ok(); }
bool reads_strictly(const Row& row, int i, const std::optional<double>*) { return row.opt_f64(i).ok(); }
bool reads_strictly(const Row& row, int i, const bool*) { return row.boolean(i).ok(); }

}  // namespace parvel::db
