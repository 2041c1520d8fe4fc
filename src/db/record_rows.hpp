// Row readers generated from a record's JSON declaration, so that one field
// table drives both the JSON form and the reading of a row:
//
//   struct Label { std::string id, name, color; int32_t position = 0; };
//   PARVEL_JSON_RECORD(Label, "Label", field("id", &Label::id), ...)
//
//   conn.all_map<Label>("SELECT id, name, color, position FROM labels", read_by_name<Label>);
//
// `read_by_name` takes each field from the column named like its key;
// `read_by_position` takes the fields from columns 0, 1, 2... in declaration
// order. Each column is read strictly by the member's type (see Row).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "platform/app_log.hpp"

namespace parvel::db {

// The index of the result column called `name`, or -1.
inline int column_index(const Row& row, std::string_view name) {
  const int n = row.column_count();
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(row.raw(), i);
    if (c && name == c) return i;
  }
  return -1;
}

// Reads a column that the strict readers refuse as well as its cell allows,
// for the rows of a damaged file: text that is not UTF-8 gets U+FFFD, a BLOB
// or a number stands for its text, and a number that cannot be read as the
// member's type (a text, a fraction, one out of range) or a NULL where none
// belongs leaves `out` as it was (its default). Returns whether the value
// differs from what the cell holds.
bool read_lenient(const Row& row, int i, std::string& out);
bool read_lenient(const Row& row, int i, std::optional<std::string>& out);
bool read_lenient(const Row& row, int i, int64_t& out);
bool read_lenient(const Row& row, int i, std::optional<int64_t>& out);
bool read_lenient(const Row& row, int i, int32_t& out);
bool read_lenient(const Row& row, int i, std::optional<int32_t>& out);
bool read_lenient(const Row& row, int i, double& out);
bool read_lenient(const Row& row, int i, std::optional<double>& out);
bool read_lenient(const Row& row, int i, bool& out);

// Whether the strict reader takes the column as the member's type, without
// copying it.
bool reads_strictly(const Row& row, int i, const std::string*);
bool reads_strictly(const Row& row, int i, const std::optional<std::string>*);
bool reads_strictly(const Row& row, int i, const int64_t*);
bool reads_strictly(const Row& row, int i, const std::optional<int64_t>*);
bool reads_strictly(const Row& row, int i, const int32_t*);
bool reads_strictly(const Row& row, int i, const std::optional<int32_t>*);
bool reads_strictly(const Row& row, int i, const double*);
bool reads_strictly(const Row& row, int i, const std::optional<double>*);
bool reads_strictly(const Row& row, int i, const bool*);

// Whether read_by_name<T> would read the row.
template <json::DeclaredRecord T>
bool reads_by_name(const Row& row) {
  bool ok = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!ok) return;
              const int i = column_index(row, f.key);
              using Member = std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>;
              ok = i >= 0 && reads_strictly(row, i, static_cast<const Member*>(nullptr));
            }(),
            ...);
      },
      json_record(json::Tag<T>{}).fields);
  return ok;
}

template <json::DeclaredRecord T>
Result<T> read_by_name(const Row& row) {
  T out{};
  Status st;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!st.ok()) return;
              const int i = column_index(row, f.key);
              if (i < 0) {
                st = Err("Invalid column name: " + std::string(f.key));
                return;
              }
              st = row.read(i, out.*(f.member));
            }(),
            ...);
      },
      json_record(json::Tag<T>{}).fields);
  if (!st.ok()) return std::move(st).take_error();
  return out;
}

// The same, for a row the strict reading refuses: each field is read with
// read_lenient, and the keys of the fields whose value differs from
// the cell are added to `mended` (a field without its column keeps its
// default and is not counted).
template <json::DeclaredRecord T>
T read_by_name_lenient(const Row& row, std::vector<std::string>& mended) {
  T out{};
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const int i = column_index(row, f.key);
              if (i >= 0 && read_lenient(row, i, out.*(f.member))) mended.emplace_back(f.key);
            }(),
            ...);
      },
      json_record(json::Tag<T>{}).fields);
  return out;
}

template <json::DeclaredRecord T>
Result<T> read_by_position(const Row& row) {
  T out{};
  Status st;
  int i = 0;
  std::apply(
      [&](const auto&... f) {
        ((st.ok() ? (void)(st = row.read(i++, out.*(f.member))) : (void)0), ...);
      },
      json_record(json::Tag<T>{}).fields);
  if (!st.ok()) return std::move(st).take_error();
  return out;
}

// Every row of a list that can be shown, for books whose cells may be
// damaged: a row the strict reading refuses is read leniently (text that is
// not UTF-8 gets U+FFFD, a value it cannot read its default), and a row whose
// identifier cannot be read is left out, since nothing could find it again.
// The rows read so and left out are counted in the log under `what`.
template <json::DeclaredRecord T, typename... A>
Result<std::vector<T>> load_list_leniently(Connection& conn, std::string_view what, std::string_view sql,
                                           const A&... args) {
  PARVEL_TRY(Statement st, conn.prepare(sql));
  PARVEL_CHECK(st.bind(args...));
  std::vector<T> out;
  int64_t mended = 0, left_out = 0;
  for (;;) {
    PARVEL_TRY(bool has, st.step());
    if (!has) break;
    const Row row = st.row();
    if (reads_by_name<T>(row)) {
      PARVEL_TRY(T v, read_by_name<T>(row));
      out.push_back(std::move(v));
      continue;
    }
    std::vector<std::string> fields;
    T v = read_by_name_lenient<T>(row, fields);
    if (std::find(fields.begin(), fields.end(), "id") != fields.end()) {
      ++left_out;
      continue;
    }
    ++mended;
    out.push_back(std::move(v));
  }
  if (mended > 0 || left_out > 0)
    write_app_log("db-read", std::string(what) + ": " + std::to_string(mended) +
                                 " row(s) read as well as their damaged cells allow, " + std::to_string(left_out) +
                                 " left out (their identifier cannot be read)");
  return out;
}

}  // namespace parvel::db
