// A small layer over the SQLite C API that keeps "one function per statement"
// readable:
//
//   Result<std::string> name_of(Connection& c, std::string_view id) {
//     return c.one<std::string>("SELECT name FROM documents WHERE id=?1", id);
//   }
//
// - Statements are cached per connection, keyed by their SQL text; a handle
//   resets its statement and clears the bindings when it goes out of scope.
// - Parameters are bound by C++ type; a statement whose parameter count differs
//   from the number of values given is refused before it runs.
// - Columns are read strictly: TEXT must be valid UTF-8, a 32-bit integer must
//   fit, NULL is only accepted by an optional. A failed read is an error value.
// - `Transaction` rolls back on destruction unless committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace parvel::db {

// The error text of a single-row query that finds no row.
inline constexpr const char* kNoRows = "Query returned no rows";
// The start of the error text of a refusal that the data layer makes on behalf
// of a command; the sentence follows.
inline constexpr const char* kInvalidParameter = "Invalid parameter name: ";

using Blob = std::vector<uint8_t>;

// One column value, as the engine stores it (used by the raw-row readers).
struct SqlValue {
  enum class Type { Null, Integer, Real, Text, Blob };
  Type type = Type::Null;
  int64_t i = 0;
  double r = 0;
  std::string text;  // Text (valid UTF-8)
  Blob blob;
  bool operator==(const SqlValue&) const = default;
};

bool is_valid_utf8(std::string_view s);

// A file's name as a "file:" URI for SQLITE_OPEN_URI, every byte but the
// plain ones escaped, followed by "?" and `query` (for example
// "immutable=1"). The name is taken as given: make it absolute first.
std::string file_uri(std::string_view file, std::string_view query);

class Connection;

// The current row of a statement being stepped.
class Row {
 public:
  explicit Row(sqlite3_stmt* st) : st_(st) {}

  int column_count() const { return sqlite3_column_count(st_); }
  int column_type(int i) const { return sqlite3_column_type(st_, i); }
  std::string column_name(int i) const;

  Result<std::string> text(int i) const;
  // The text without a copy; valid until the statement steps or resets.
  Result<std::string_view> text_view(int i) const;
  // The same without the UTF-8 check, for callers that validate on their own.
  Result<std::string_view> text_view_unchecked(int i) const;
  Result<std::optional<std::string>> opt_text(int i) const;
  Result<int64_t> i64(int i) const;
  Result<std::optional<int64_t>> opt_i64(int i) const;
  Result<int32_t> i32(int i) const;
  Result<std::optional<int32_t>> opt_i32(int i) const;
  Result<double> f64(int i) const;
  Result<std::optional<double>> opt_f64(int i) const;
  Result<float> f32(int i) const;
  Result<bool> boolean(int i) const;
  Result<Blob> blob(int i) const;
  Result<SqlValue> value(int i) const;

  // Reads a column into `out` by the type of `out`.
  Status read(int i, std::string& out) const;
  Status read(int i, std::optional<std::string>& out) const;
  Status read(int i, int64_t& out) const;
  Status read(int i, std::optional<int64_t>& out) const;
  Status read(int i, int32_t& out) const;
  Status read(int i, std::optional<int32_t>& out) const;
  Status read(int i, double& out) const;
  Status read(int i, std::optional<double>& out) const;
  Status read(int i, float& out) const;
  Status read(int i, bool& out) const;
  Status read(int i, Blob& out) const;
  Status read(int i, SqlValue& out) const;

  // Reads columns 0, 1, 2... into the arguments in order; stops at the first
  // column that fails and returns its error.
  template <typename... Out>
  Status read_all(Out&... outs) const {
    Status st;
    int i = 0;
    ((st.ok() ? (void)(st = read(i++, outs)) : (void)0), ...);
    return st;
  }

  // Reads column `i` as T.
  template <typename T>
  Result<T> get(int i) const {
    T v{};
    Status st = read(i, v);
    if (!st.ok()) return std::move(st).take_error();
    return v;
  }

  sqlite3_stmt* raw() const { return st_; }

 private:
  Err type_error(int i, const char* wanted) const;
  sqlite3_stmt* st_;
};

// Binding by C++ type.
namespace bind_detail {
int bind_one(sqlite3_stmt* st, int i, std::nullptr_t);
int bind_one(sqlite3_stmt* st, int i, std::nullopt_t);
int bind_one(sqlite3_stmt* st, int i, bool v);
int bind_one(sqlite3_stmt* st, int i, int32_t v);
int bind_one(sqlite3_stmt* st, int i, int64_t v);
int bind_one(sqlite3_stmt* st, int i, uint32_t v);
int bind_one(sqlite3_stmt* st, int i, double v);
int bind_one(sqlite3_stmt* st, int i, float v);
int bind_one(sqlite3_stmt* st, int i, std::string_view v);
int bind_one(sqlite3_stmt* st, int i, const std::string& v);
int bind_one(sqlite3_stmt* st, int i, const char* v);
int bind_one(sqlite3_stmt* st, int i, std::span<const uint8_t> v);
int bind_one(sqlite3_stmt* st, int i, const Blob& v);
int bind_one(sqlite3_stmt* st, int i, const SqlValue& v);
inline int bind_one(sqlite3_stmt* st, int i, long long v) {
  return bind_one(st, i, static_cast<int64_t>(v));
}
template <typename T>
  requires(std::is_same_v<T, long> && !std::is_same_v<long, int64_t>)
inline int bind_one(sqlite3_stmt* st, int i, T v) {
  return bind_one(st, i, static_cast<int64_t>(v));
}
template <typename T>
int bind_one(sqlite3_stmt* st, int i, const std::optional<T>& v) {
  if (!v) return sqlite3_bind_null(st, i);
  return bind_one(st, i, *v);
}
}  // namespace bind_detail

// A prepared statement borrowed from a connection's cache (or owned, when not
// cached). Resets and clears its bindings when destroyed.
class Statement {
 public:
  Statement() = default;
  // `in_use` points at the cache slot's flag, or is null for an owned statement.
  Statement(sqlite3* db, sqlite3_stmt* st, bool* in_use) : db_(db), st_(st), in_use_(in_use) {}
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const { return sqlite3_bind_parameter_count(st_); }

  // Binds ?1..?n; refuses a count that differs from the statement's.
  template <typename... A>
  Status bind(const A&... args) {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    const int want = parameter_count();
    if (want != static_cast<int>(sizeof...(A))) return param_count_error(sizeof...(A), want);
    int i = 0;
    int rc = SQLITE_OK;
    ((rc == SQLITE_OK ? (void)(rc = bind_detail::bind_one(st_, ++i, args)) : (void)0), ...);
    if (rc != SQLITE_OK) return engine_error();
    return {};
  }

  // Steps once: true when a row is ready (read it with row()), false when done.
  Result<bool> step();
  Row row() const { return Row(st_); }
  // Runs to completion; returns the number of changed rows.
  Result<int64_t> run();
  sqlite3_stmt* raw() const { return st_; }

 private:
  Err param_count_error(size_t got, int want) const;
  Err engine_error() const;
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  bool* in_use_ = nullptr;
};

class Transaction;

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` with `flags` (SQLITE_OPEN_*), through the engine's file
  // layer named `vfs` (its default when none); nothing else is set.
  static Result<Connection> open(const std::string& path, int flags, const char* vfs = nullptr);
  // The same for a file that may come from elsewhere: functions named in its
  // schema (views, triggers, index expressions) may not have side effects,
  // and the schema cannot be written to directly. With `busy_timeout_ms`
  // above 0 a statement waits so long for another connection's lock.
  static Result<Connection> open_guarded(const std::string& path, int flags, int busy_timeout_ms = 0,
                                         const char* vfs = nullptr);

  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  // The engine's message of the last failure on this connection.
  std::string last_error() const;
  Err error() const { return Err(last_error()); }

  // Runs a batch of statements separated by ";" (no parameters).
  Status execute_batch(std::string_view sql);

  // Prepares through the cache.
  Result<Statement> prepare(std::string_view sql);
  // Prepares a statement that is not cached (for SQL built at run time).
  Result<Statement> prepare_uncached(std::string_view sql);

  // Runs one statement with parameters; returns the number of changed rows.
  template <typename... A>
  Result<int64_t> execute(std::string_view sql, const A&... args) {
    PARVEL_TRY(Statement st, prepare(sql));
    PARVEL_CHECK(st.bind(args...));
    return st.run();
  }

  // A query that must give one row, mapped by `map(const Row&) -> Result<T>`.
  template <typename Map, typename... A>
  auto one_with(std::string_view sql, Map&& map, const A&... args)
      -> decltype(map(std::declval<const Row&>())) {
    PARVEL_TRY(Statement st, prepare(sql));
    PARVEL_CHECK(st.bind(args...));
    PARVEL_TRY(bool has, st.step());
    if (!has) return Err(kNoRows);
    return map(st.row());
  }
  // The first column of the one row, read as T.
  template <typename T, typename... A>
  Result<T> one(std::string_view sql, const A&... args) {
    return one_with(sql, [](const Row& r) { return r.get<T>(0); }, args...);
  }

  // A query that gives at most one row: nullopt when none.
  template <typename T, typename... A>
  Result<std::optional<T>> opt(std::string_view sql, const A&... args) {
    PARVEL_TRY(Statement st, prepare(sql));
    PARVEL_CHECK(st.bind(args...));
    PARVEL_TRY(bool has, st.step());
    if (!has) return std::optional<T>();
    PARVEL_TRY(T v, st.row().get<T>(0));
    return std::optional<T>(std::move(v));
  }
  template <typename T, typename Map, typename... A>
  Result<std::optional<T>> opt_map(std::string_view sql, Map&& map, const A&... args) {
    PARVEL_TRY(Statement st, prepare(sql));
    PARVEL_CHECK(st.bind(args...));
    PARVEL_TRY(bool has, st.step());
    if (!has) return std::optional<T>();
    PARVEL_TRY(T v, map(st.row()));
    return std::optional<T>(std::move(v));
  }

  // Every row, mapped; fails as a whole at the first row that does not read.
  template <typename T, typename Map, typename... A>
  Result<std::vector<T>> all_map(std::string_view sql, Map&& map, const A&... args) {
    PARVEL_TRY(Statement st, prepare(sql));
    PARVEL_CHECK(st.bind(args...));
    std::vector<T> out;
    for (;;) {
      PARVEL_TRY(bool has, st.step());
      if (!has) break;
      PARVEL_TRY(T v, map(st.row()));
      out.push_back(std::move(v));
    }
    return out;
  }
  template <typename T, typename... A>
  Result<std::vector<T>> all(std::string_view sql, const A&... args) {
    return all_map<T>(sql, [](const Row& r) { return r.get<T>(0); }, args...);
  }

  // Every row that reads: a row whose mapping fails is left out, and an engine
  // error while stepping ends the list with the rows read so far. Only errors
  // before the first step (prepare, bind) are returned.
  template <typename T, typename Map, typename... A>
  Result<std::vector<T>> lossy_map(std::string_view sql, Map&& map, const A&... args) {
    PARVEL_TRY(Statement st, prepare(sql));
    PARVEL_CHECK(st.bind(args...));
    return collect_lossy<T>(st, map);
  }

  // Counts `SELECT COUNT(*) ...` style queries.
  template <typename... A>
  Result<int64_t> count(std::string_view sql, const A&... args) {
    return one<int64_t>(sql, args...);
  }

  Result<Transaction> transaction();            // BEGIN DEFERRED (or a savepoint)
  Result<Transaction> transaction_immediate();  // BEGIN IMMEDIATE (or a savepoint)

  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  int64_t changes() const { return sqlite3_changes64(db_); }

  // Whether footnote bodies count toward this project's word counts; read from
  // the project's `count_footnotes` setting when the connection is opened and
  // kept with it, so opening another project's file never changes it.
  bool count_footnotes() const { return count_footnotes_; }
  void set_count_footnotes(bool on) { count_footnotes_ = on; }

  // Number of statements held by the cache.
  size_t cached_statement_count() const { return cache_.size(); }

  template <typename T, typename Map>
  static std::vector<T> collect_lossy(Statement& st, Map&& map) {
    std::vector<T> out;
    for (;;) {
      int rc = sqlite3_step(st.raw());
      if (rc == SQLITE_ROW) {
        auto v = map(st.row());
        if (v.ok()) out.push_back(std::move(v).value());
        continue;
      }
      break;  // done, or an error ends the list
    }
    return out;
  }

 private:
  friend class Statement;
  struct CacheEntry {
    sqlite3_stmt* st = nullptr;
    bool in_use = false;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void close();

  Result<Transaction> begin(const char* begin_sql);

  sqlite3* db_ = nullptr;
  uint64_t savepoints_ = 0;
  // Node-based, so a slot's address stays put while a Statement points at it.
  std::unordered_map<std::string, CacheEntry, KeyHash, std::equal_to<>> cache_;
  bool count_footnotes_ = true;
};

// A transaction on a connection: rolls back when destroyed uncommitted.
// Opened while the connection is already inside a transaction (a caller's),
// it becomes a savepoint of that transaction, so that its statements still
// stand or fall together and nesting never fails.
class Transaction {
 public:
  Transaction(Transaction&& o) noexcept
      : conn_(std::exchange(o.conn_, nullptr)), savepoint_(std::move(o.savepoint_)) {}
  Transaction& operator=(Transaction&& o) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Connection& conn() { return *conn_; }
  Connection* operator->() { return conn_; }
  bool active() const { return conn_ != nullptr; }
  bool nested() const { return !savepoint_.empty(); }

  Status commit();
  void rollback();

 private:
  friend class Connection;
  Transaction(Connection* c, std::string savepoint) : conn_(c), savepoint_(std::move(savepoint)) {}
  Connection* conn_ = nullptr;
  std::string savepoint_;  // empty: a transaction of its own
};

// Runs `body` (returning Status) inside a savepoint: all of it or nothing,
// whether or not the caller holds a transaction.
template <typename F>
Status with_savepoint(Connection& conn, const char* name, F&& body) {
  PARVEL_CHECK(conn.execute_batch(std::string("SAVEPOINT ") + name));
  Status st = body();
  if (!st.ok()) {
    (void)conn.execute_batch(std::string("ROLLBACK TO ") + name + "; RELEASE " + name);
    return st;
  }
  Status released = conn.execute_batch(std::string("RELEASE ") + name);
  if (!released.ok()) {
    (void)conn.execute_batch(std::string("ROLLBACK TO ") + name + "; RELEASE " + name);
  }
  return released;
}

}  // namespace parvel::db
