/*
 * Prepares, binds, steps and reads SQL statements through the SQLite C API and turns engine
 * failures into error values. A connection hands out a statement from its cache, the caller binds
 * values and steps it, and column readers then check the storage class of the current row before
 * converting it. Cached statements are shared state: a flag in the cache slot marks one as lent,
 * and the handle clears that flag when released, so a handle borrowed from the cache must be gone
 * before its connection closes. Transactions open as real ones or as savepoints, depending on
 * whether the engine is already inside one, and undo their work unless committed.
 */
#include "db/sqlite.hpp"

#include <cctype>
#include <climits>
#include <cstring>

namespace parvel::db {

namespace {

// Checked only when a new statement is about to be cached. It is a trigger for clearing idle
// entries, not a hard cap, since entries in use stay.
constexpr size_t kMaxCachedStatements = 256;

// Names the type for error texts only; SQLITE_NULL takes the default branch.
const char* storage_class_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// For example "/a b#1.db" with "immutable=1" gives "file:/a%20b%231.db?immutable=1". A raw "?" or
// "#" would end the path early, and a raw "%" would be read as the start of an escape.
std::string file_uri(std::string_view file, std::string_view query) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file:";
  // Unsigned matters here: a byte of 0x80 or more would be negative as a signed char, which
  // isalnum does not accept and which would index outside the hex table.
  for (unsigned char c : file) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '?';
  out += query;
  return out;
}

// Decodes each sequence and refuses stray or missing continuation bytes, overlong forms,
// surrogates and values above U+10FFFF. Empty input is valid.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // ASCII fast path, eight bytes at a time.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      // A set top bit in any of the eight bytes means a non-ASCII character is near, so the
      // bytewise code below takes one character and the loop then tries eight bytes again.
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t cp;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, so
    // two-byte sequences need no range check afterwards.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte is included in end - p, so n continuation bytes need at least n + 1 bytes
    // left. This check must come before p[k] is read.
    if (end - p <= n) return false;
    for (int k = 1; k <= n; ++k) {
      unsigned char cc = p[k];
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 130, then 8364, which
      // is U+20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; D800 to DFFF are surrogates,
    // which UTF-8 may not carry.
    if (n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    // The lead byte F4 alone does not bound the value: F4 90 80 80 decodes to 0x110000, one past
    // the last code point.
    if (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    p += n + 1;
  }
  return true;
}

// ---- Row ----

std::string Row::column_name(int i) const {
  const char* n = sqlite3_column_name(st_, i);
  return n ? n : "";
}

// Tests the range first, because asking the engine for the type or name of a column that does not
// exist gives nothing meaningful.
Err Row::type_error(int i, const char* wanted) const {
  if (i < 0 || i >= column_count())
    return Err("Invalid column index: " + std::to_string(i));
  return Err("Invalid column type " + std::string(storage_class_name(column_type(i))) +
             " at index: " + std::to_string(i) + ", name: " + column_name(i) +
             " (expected " + wanted + ")");
}

// The type is tested before the value is fetched, as sqlite3_column_text would otherwise convert a
// number to text in place and hide the mismatch.
Result<std::string_view> Row::text_view(int i) const {
  if (i < 0 || i >= column_count() || column_type(i) != SQLITE_TEXT) return type_error(i, "text");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  // The byte count is asked for after the text pointer, so that it describes the same UTF-8 form.
  // It also keeps text with embedded zero bytes whole.
  const int n = sqlite3_column_bytes(st_, i);
  std::string_view sv(p ? p : "", static_cast<size_t>(n));
  if (!is_valid_utf8(sv))
    return Err("Invalid UTF-8 text at index: " + std::to_string(i) + ", name: " + column_name(i));
  return sv;
}

Result<std::string_view> Row::text_view_unchecked(int i) const {
  if (i < 0 || i >= column_count() || column_type(i) != SQLITE_TEXT) return type_error(i, "text");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  const int n = sqlite3_column_bytes(st_, i);
  return std::string_view(p ? p : "", static_cast<size_t>(n));
}

Result<std::string> Row::text(int i) const {
  PARVEL_TRY(std::string_view sv, text_view(i));
  return std::string(sv);
}

// Only an existing column that holds NULL gives an empty optional. A bad index falls through to
// text(), which reports it; the other opt_ readers work the same way.
Result<std::optional<std::string>> Row::opt_text(int i) const {
  if (i >= 0 && i < column_count() && column_type(i) == SQLITE_NULL)
    return std::optional<std::string>();
  PARVEL_TRY(std::string s, text(i));
  return std::optional<std::string>(std::move(s));
}

Result<int64_t> Row::i64(int i) const {
  if (i < 0 || i >= column_count() || column_type(i) != SQLITE_INTEGER)
    return type_error(i, "integer");
  return static_cast<int64_t>(sqlite3_column_int64(st_, i));
}

Result<std::optional<int64_t>> Row::opt_i64(int i) const {
  if (i >= 0 && i < column_count() && column_type(i) == SQLITE_NULL)
    return std::optional<int64_t>();
  PARVEL_TRY(int64_t v, i64(i));
  return std::optional<int64_t>(v);
}

// Reads 64 bits first, then refuses what does not fit: 3000000000 is an error, not a wrapped
// negative number.
Result<int32_t> Row::i32(int i) const {
  PARVEL_TRY(int64_t v, i64(i));
  if (v < INT32_MIN || v > INT32_MAX)
    return Err("Integer " + std::to_string(v) + " out of range at index: " + std::to_string(i) +
               ", name: " + column_name(i));
  return static_cast<int32_t>(v);
}

Result<std::optional<int32_t>> Row::opt_i32(int i) const {
  if (i >= 0 && i < column_count() && column_type(i) == SQLITE_NULL)
    return std::optional<int32_t>();
  PARVEL_TRY(int32_t v, i32(i));
  return std::optional<int32_t>(v);
}

// Accepts INTEGER as well as REAL, so a whole number stored without a fraction still reads.
// Integers beyond 2^53 may be rounded.
Result<double> Row::f64(int i) const {
  if (i < 0 || i >= column_count()) return type_error(i, "real");
  const int t = column_type(i);
  if (t == SQLITE_FLOAT) return sqlite3_column_double(st_, i);
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(st_, i));
  return type_error(i, "real");
}

Result<std::optional<double>> Row::opt_f64(int i) const {
  if (i >= 0 && i < column_count() && column_type(i) == SQLITE_NULL)
    return std::optional<double>();
  PARVEL_TRY(double v, f64(i));
  return std::optional<double>(v);
}

Result<float> Row::f32(int i) const {
  PARVEL_TRY(double v, f64(i));
  return static_cast<float>(v);
}

// Any nonzero integer is true, so 2 reads as true; NULL is an error rather than false.
Result<bool> Row::boolean(int i) const {
  PARVEL_TRY(int64_t v, i64(i));
  return v != 0;
}

Result<Blob> Row::blob(int i) const {
  if (i < 0 || i >= column_count() || column_type(i) != SQLITE_BLOB) return type_error(i, "blob");
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st_, i));
  const int n = sqlite3_column_bytes(st_, i);
  // For a zero-length blob the engine returns a null pointer with a count of 0, which gives an
  // empty vector.
  return Blob(p, p + n);
}

Result<SqlValue> Row::value(int i) const {
  if (i < 0 || i >= column_count()) return type_error(i, "value");
  SqlValue v;
  switch (column_type(i)) {
    case SQLITE_INTEGER:
      v.type = SqlValue::Type::Integer;
      v.i = sqlite3_column_int64(st_, i);
      break;
    case SQLITE_FLOAT:
      v.type = SqlValue::Type::Real;
      v.r = sqlite3_column_double(st_, i);
      break;
    case SQLITE_TEXT: {
      // The type is set only after the read succeeds. Invalid UTF-8 fails the whole value.
      PARVEL_TRY(v.text, text(i));
      v.type = SqlValue::Type::Text;
      break;
    }
    case SQLITE_BLOB: {
      PARVEL_TRY(v.blob, blob(i));
      v.type = SqlValue::Type::Blob;
      break;
    }
    default:
      break;
  }
  return v;
}

// Generates one read() overload per type from the reader named beside it. `out` is assigned only
// on success, so a failed read leaves the caller's value as it was.
#define PARVEL_ROW_READ(TYPE, FN)                      \
  Status Row::read(int i, TYPE& out) const {           \
    auto r = FN(i);                                    \
    if (!r.ok()) return std::move(r).take_error();     \
    out = std::move(r).value();                        \
    return {};                                         \
  }
PARVEL_ROW_READ(std::string, text)
PARVEL_ROW_READ(std::optional<std::string>, opt_text)
PARVEL_ROW_READ(int64_t, i64)
PARVEL_ROW_READ(std::optional<int64_t>, opt_i64)
PARVEL_ROW_READ(int32_t, i32)
PARVEL_ROW_READ(std::optional<int32_t>, opt_i32)
PARVEL_ROW_READ(double, f64)
PARVEL_ROW_READ(std::optional<double>, opt_f64)
PARVEL_ROW_READ(float, f32)
PARVEL_ROW_READ(bool, boolean)
PARVEL_ROW_READ(Blob, blob)
PARVEL_ROW_READ(SqlValue, value)
#undef PARVEL_ROW_READ

// ---- binding ----

namespace bind_detail {
int bind_one(sqlite3_stmt* st, int i, std::nullptr_t) { return sqlite3_bind_null(st, i); }
int bind_one(sqlite3_stmt* st, int i, std::nullopt_t) { return sqlite3_bind_null(st, i); }
int bind_one(sqlite3_stmt* st, int i, bool v) { return sqlite3_bind_int(st, i, v ? 1 : 0); }
int bind_one(sqlite3_stmt* st, int i, int32_t v) { return sqlite3_bind_int(st, i, v); }
int bind_one(sqlite3_stmt* st, int i, int64_t v) { return sqlite3_bind_int64(st, i, v); }
// Widened to 64 bits, since values above 2147483647 would turn negative as a 32-bit int.
int bind_one(sqlite3_stmt* st, int i, uint32_t v) {
  return sqlite3_bind_int64(st, i, static_cast<int64_t>(v));
}
int bind_one(sqlite3_stmt* st, int i, double v) { return sqlite3_bind_double(st, i, v); }
int bind_one(sqlite3_stmt* st, int i, float v) {
  return sqlite3_bind_double(st, i, static_cast<double>(v));
}
// SQLITE_TRANSIENT makes the engine copy the bytes, so the caller's string may end before the
// statement runs. A view with a null pointer becomes "", because a null pointer would bind NULL
// instead of empty text.
int bind_one(sqlite3_stmt* st, int i, std::string_view v) {
  return sqlite3_bind_text64(st, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}
int bind_one(sqlite3_stmt* st, int i, const std::string& v) {
  return bind_one(st, i, std::string_view(v));
}
int bind_one(sqlite3_stmt* st, int i, const char* v) {
  // Must come before the string_view is built, which would read through the null pointer.
  if (!v) return sqlite3_bind_null(st, i);
  return bind_one(st, i, std::string_view(v));
}
int bind_one(sqlite3_stmt* st, int i, std::span<const uint8_t> v) {
  return sqlite3_bind_blob64(st, i, v.data(), v.size(), SQLITE_TRANSIENT);
}
int bind_one(sqlite3_stmt* st, int i, const Blob& v) {
  return bind_one(st, i, std::span<const uint8_t>(v.data(), v.size()));
}
int bind_one(sqlite3_stmt* st, int i, const SqlValue& v) {
  switch (v.type) {
    case SqlValue::Type::Integer: return sqlite3_bind_int64(st, i, v.i);
    case SqlValue::Type::Real: return sqlite3_bind_double(st, i, v.r);
    case SqlValue::Type::Text: return bind_one(st, i, std::string_view(v.text));
    case SqlValue::Type::Blob: return bind_one(st, i, v.blob);
    default: return sqlite3_bind_null(st, i);
  }
}
}  // namespace bind_detail

// ---- Statement ----

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      st_(std::exchange(o.st_, nullptr)),
      in_use_(std::exchange(o.in_use_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // Gives back the statement this handle already holds; otherwise its cache slot would stay
    // marked as in use, or an owned statement would leak.
    release();
    db_ = std::exchange(o.db_, nullptr);
    st_ = std::exchange(o.st_, nullptr);
    in_use_ = std::exchange(o.in_use_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// A borrowed statement goes back to the cache, an owned one is finalized. Calling it again does
// nothing, because st_ is null by then.
void Statement::release() {
  if (!st_) return;
  if (in_use_) {
    // The reset ends a query that was not stepped to its end, along with the read lock it may
    // hold. The slot is marked free only after the statement is clean for its next user.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(st_);
  }
  st_ = nullptr;
  in_use_ = nullptr;
}

Err Statement::param_count_error(size_t got, int want) const {
  return Err("Wrong number of parameters passed to query. Got " + std::to_string(got) +
             ", needed " + std::to_string(want));
}

Err Statement::engine_error() const { return Err(sqlite3_errmsg(db_)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return engine_error();
}

// Rows are stepped over and dropped, so a statement with RETURNING also runs to its end. The count
// is meaningful after INSERT, UPDATE or DELETE; the engine leaves it unchanged for other
// statements.
Result<int64_t> Statement::run() {
  for (;;) {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) break;
    return engine_error();
  }
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

// ---- Connection ----

Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      cache_(std::move(o.cache_)),
      count_footnotes_(o.count_footnotes_) {
  // A moved-from map is only promised to be in some valid state. Any entry left in it would be
  // finalized a second time when `o` closes.
  o.cache_.clear();
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // Finalizes this connection's own statements before its handle and cache are replaced.
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
    o.cache_.clear();
    count_footnotes_ = o.count_footnotes_;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Finalizes every cached statement, lent or not, before the database handle goes.
  for (auto& [sql, e] : cache_) sqlite3_finalize(e.st);
  cache_.clear();
  // With uncached statements still alive, the engine delays the real close until the last of them
  // is finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Connection> Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    // The engine usually gives a handle even when opening fails. Its message has to be copied
    // before the handle is closed, and the handle must be closed or it leaks.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return Err(msg);
  }
  // Keeps step and prepare results to the primary codes.
  sqlite3_extended_result_codes(db, 0);
  Connection c;
  c.db_ = db;
  return c;
}

Result<Connection> Connection::open_guarded(const std::string& path, int flags, int busy_timeout_ms,
                                            const char* vfs) {
  PARVEL_TRY(Connection c, open(path, flags, vfs));
  if (busy_timeout_ms > 0) sqlite3_busy_timeout(c.raw(), busy_timeout_ms);
  // Both options are set before the caller gets the connection, so they hold from its first
  // statement on.
  sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return c;
}

std::string Connection::last_error() const {
  // Without the check, the engine would answer "out of memory" for a null handle.
  return db_ ? sqlite3_errmsg(db_) : "database connection is closed";
}

// Statements run in order and stop at the first failure. Outside a transaction the ones before it
// stay in effect.
Status Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec takes no length, so the view is copied to get a terminating zero.
  std::string text(sql);
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string e = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return Err(e);
  }
  return {};
}

namespace {
// Tells whether the text after the first statement is only blanks and semicolons: "SELECT 1; "
// passes, "SELECT 1; SELECT 2" does not, and neither does a comment after the semicolon.
bool only_space(const char* p) {
  for (; *p; ++p)
    if (!(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ';')) return false;
  return true;
}
}  // namespace

Result<Statement> Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return error();
  }
  // Blank or comment-only SQL is no error for the engine; it just yields no statement.
  if (!st) return Err("Statement is empty");
  // The engine compiles only the first statement and points `tail` at the rest. Refusing a
  // remainder keeps a second statement from being silently skipped.
  if (tail && tail < sql.data() + sql.size() &&
      !only_space(std::string(tail, sql.data() + sql.size()).c_str())) {
    sqlite3_finalize(st);
    return Err("Multiple statements provided");
  }
  return Statement(db_, st, nullptr);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    // A lent statement cannot be shared, since binding it again would reset the query its holder
    // is still reading. The second user gets one of its own, finalized on release.
    if (it->second.in_use) return prepare_uncached(sql);  // re-entrant use
    it->second.in_use = true;
    return Statement(db_, it->second.st, &it->second.in_use);
  }
  if (cache_.size() >= kMaxCachedStatements) {
    // Drops all idle entries at once: with 256 cached and 3 lent, 253 are finalized and 4 remain
    // after the new one is added. Lent entries must stay, as their handles point at the statement
    // and its flag.
    for (auto i = cache_.begin(); i != cache_.end();) {
      if (!i->second.in_use) {
        sqlite3_finalize(i->second.st);
        i = cache_.erase(i);
      } else {
        ++i;
      }
    }
  }
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &st, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return error();
  }
  if (!st) return Err("Statement is empty");
  if (tail && tail < sql.data() + sql.size() &&
      !only_space(std::string(tail, sql.data() + sql.size()).c_str())) {
    sqlite3_finalize(st);
    return Err("Multiple statements provided");
  }
  // The key is a copy, as the caller's SQL text may not outlive this call. The slot starts out
  // marked as in use because it is lent straight away.
  auto [slot, inserted] = cache_.emplace(std::string(sql), CacheEntry{st, true});
  (void)inserted;
  return Statement(db_, st, &slot->second.in_use);
}

// Autocommit is off exactly while a transaction is open, including one started with plain SQL. In
// that case `begin_sql` is ignored and a savepoint is opened, numbered so that nested ones have
// different names.
Result<Transaction> Connection::begin(const char* begin_sql) {
  if (!sqlite3_get_autocommit(db_)) {
    std::string name = "parvel_tx_" + std::to_string(++savepoints_);
    PARVEL_CHECK(execute_batch("SAVEPOINT " + name));
    return Transaction(this, std::move(name));
  }
  PARVEL_CHECK(execute_batch(begin_sql));
  return Transaction(this, std::string());
}

Result<Transaction> Connection::transaction() { return begin("BEGIN DEFERRED"); }

// Takes the write lock at the start rather than at the first write. Inside an open transaction it
// is only a savepoint and takes no lock of its own.
Result<Transaction> Connection::transaction_immediate() { return begin("BEGIN IMMEDIATE"); }

// ---- Transaction ----

Transaction& Transaction::operator=(Transaction&& o) noexcept {
  if (this != &o) {
    // Work still open in this object is undone before it takes over the other transaction.
    rollback();
    conn_ = std::exchange(o.conn_, nullptr);
    savepoint_ = std::move(o.savepoint_);
  }
  return *this;
}

Transaction::~Transaction() { rollback(); }

// On failure conn_ stays set, so the caller may try again, for example after a busy COMMIT, and
// otherwise the destructor rolls back. Committing a savepoint only merges it into the outer
// transaction, which can still undo it.
Status Transaction::commit() {
  if (!conn_) return Err("transaction is not active");
  PARVEL_CHECK(conn_->execute_batch(savepoint_.empty() ? std::string("COMMIT")
                                                       : "RELEASE " + savepoint_));
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (!conn_) return;
  // The engine may have rolled back on its own already (some errors do).
  if (!sqlite3_get_autocommit(conn_->raw())) {
    // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow to remove
    // it. The outer transaction goes on.
    if (savepoint_.empty())
      (void)conn_->execute_batch("ROLLBACK");
    else
      (void)conn_->execute_batch("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
  }
  conn_ = nullptr;
}

}  // namespace parvel::db
