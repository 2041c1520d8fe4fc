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

#include <cstring>
#include <tuple>

#include "db/sqlite.hpp"
#include "json/record.hpp"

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

}  // namespace parvel::db
