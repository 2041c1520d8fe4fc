#include <gtest/gtest.h>

#include "db/sqlite.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

Connection mem() {
  auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

// One column holding the value of `literal`, read as each kind.
struct ReadCase {
  const char* literal;
  const char* kind;
  bool ok;
  std::string shown;  // the value read, as text
};

std::string read_as(Connection& c, const std::string& literal, const std::string& kind, bool& ok) {
  auto st = c.prepare_uncached("SELECT " + literal);
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(st->bind().ok());
  EXPECT_TRUE(*st->step());
  Row r = st->row();
  auto show = [&](auto res, auto fmt) -> std::string {
    ok = res.ok();
    return ok ? fmt(*res) : res.error();
  };
  auto opt = [](auto fmt) {
    return [fmt](const auto& o) -> std::string { return o ? fmt(*o) : std::string("none"); };
  };
  auto num = [](auto v) { return std::to_string(v); };
  auto str = [](const std::string& s) { return s; };
  if (kind == "text") return show(r.text(0), str);
  if (kind == "opt_text") return show(r.opt_text(0), opt(str));
  if (kind == "i64") return show(r.i64(0), num);
  if (kind == "i32") return show(r.i32(0), num);
  if (kind == "f64") return show(r.f64(0), num);
  if (kind == "opt_f64") return show(r.opt_f64(0), opt(num));
  if (kind == "bool") return show(r.boolean(0), [](bool b) { return std::string(b ? "true" : "false"); });
  ADD_FAILURE() << "unknown kind " << kind;
  return "";
}

}  // namespace

TEST(SqliteCore, StrictColumnReads) {
  Connection c = mem();
  const ReadCase cases[] = {
      {"'abc'", "text", true, "abc"},
      {"NULL", "text", false, ""},
      {"5", "text", false, ""},
      {"X'41'", "text", false, ""},
      {"CAST(X'C328' AS TEXT)", "text", false, ""},  // invalid UTF-8
      {"CAST(X'C3A9' AS TEXT)", "text", true, "\xC3\xA9"},
      {"NULL", "opt_text", true, "none"},
      {"'x'", "opt_text", true, "x"},
      {"1.0", "opt_text", false, ""},
      {"CAST(X'FF' AS TEXT)", "opt_text", false, ""},
      {"9223372036854775807", "i64", true, "9223372036854775807"},
      {"1.0", "i64", false, ""},
      {"'1'", "i64", false, ""},
      {"NULL", "i64", false, ""},
      {"-2147483648", "i32", true, "-2147483648"},
      {"2147483647", "i32", true, "2147483647"},
      {"3000000000", "i32", false, ""},
      {"-2147483649", "i32", false, ""},
      {"-5", "i32", true, "-5"},
      {"1.5", "f64", true, "1.500000"},
      {"2", "f64", true, "2.000000"},
      {"NULL", "f64", false, ""},
      {"'1.5'", "f64", false, ""},
      {"NULL", "opt_f64", true, "none"},
      {"3", "opt_f64", true, "3.000000"},
      {"X'00'", "opt_f64", false, ""},
      {"0", "bool", true, "false"},
      {"2", "bool", true, "true"},
      {"-1", "bool", true, "true"},
      {"1.0", "bool", false, ""},
      {"NULL", "bool", false, ""},
      {"'1'", "bool", false, ""},
  };
  for (const auto& tc : cases) {
    bool ok = false;
    std::string got = read_as(c, tc.literal, tc.kind, ok);
    EXPECT_EQ(ok, tc.ok) << tc.literal << " as " << tc.kind << ": " << got;
    if (tc.ok && ok) {
      EXPECT_EQ(got, tc.shown) << tc.literal << " as " << tc.kind;
    }
  }
}

TEST(SqliteCore, ParameterCountIsCheckedBeforeRunning) {
  Connection c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (a INTEGER, b TEXT)").ok());
  auto few = c.execute("INSERT INTO t (a, b) VALUES (?1, ?2)", 1);
  ASSERT_FALSE(few.ok());
  EXPECT_EQ(few.error(), "Wrong number of parameters passed to query. Got 1, needed 2");
  auto many = c.execute("INSERT INTO t (a, b) VALUES (?1, ?2)", 1, "x", 3);
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM t"), 0);
  // The statement stays usable after a refusal.
  EXPECT_EQ(*c.execute("INSERT INTO t (a, b) VALUES (?1, ?2)", 1, "x"), 1);
}

TEST(SqliteCore, BindsByType) {
  Connection c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (v)").ok());
  std::optional<std::string> none;
  std::optional<int64_t> some = 7;
  Blob blob = {1, 2, 0, 3};
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", true).ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", int64_t{1} << 40).ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", 2.5).ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", std::string_view("a'b")).ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", none).ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", some).ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1)", blob).ok());
  auto types = c.all<std::string>("SELECT typeof(v) || ':' || quote(v) FROM t ORDER BY rowid");
  ASSERT_TRUE(types.ok()) << types.error();
  EXPECT_EQ(*types, (std::vector<std::string>{"integer:1", "integer:1099511627776", "real:2.5",
                                              "text:'a''b'", "null:NULL", "integer:7",
                                              "blob:X'01020003'"}));
}

TEST(SqliteCore, OneOptAllLossy) {
  Connection c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (id TEXT, pos);"
                              "INSERT INTO t VALUES ('a', 1), ('b', 1.5), ('c', 3);")
                  .ok());
  auto none = c.one<int64_t>("SELECT pos FROM t WHERE id=?1", "zz");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Query returned no rows");
  EXPECT_EQ(*c.one<int64_t>("SELECT pos FROM t WHERE id=?1", "c"), 3);
  auto opt = c.opt<int64_t>("SELECT pos FROM t WHERE id=?1", "zz");
  ASSERT_TRUE(opt.ok());
  EXPECT_FALSE(opt->has_value());
  // A row that does not read fails the strict list as a whole...
  EXPECT_FALSE(c.all<int64_t>("SELECT pos FROM t ORDER BY id").ok());
  // ...and is left out of the lossy one.
  auto lossy = c.lossy_map<int64_t>("SELECT pos FROM t ORDER BY id",
                                    [](const Row& r) { return r.i64(0); });
  ASSERT_TRUE(lossy.ok());
  EXPECT_EQ(*lossy, (std::vector<int64_t>{1, 3}));
}

TEST(SqliteCore, LossyListEndsAtAnEngineError) {
  Connection c = mem();
  // abs() of the smallest integer overflows: an error at the fourth row.
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (v INTEGER);"
                              "INSERT INTO t VALUES (1), (2), (3), (-9223372036854775808), (5);")
                  .ok());
  auto lossy = c.lossy_map<int64_t>("SELECT abs(v) FROM t ORDER BY rowid",
                                    [](const Row& r) { return r.i64(0); });
  ASSERT_TRUE(lossy.ok());
  EXPECT_EQ(*lossy, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_FALSE(c.all<int64_t>("SELECT abs(v) FROM t ORDER BY rowid").ok());
}

TEST(SqliteCore, StatementCacheReusesAndAllowsNesting) {
  Connection c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2);").ok());
  const char* sql = "SELECT v FROM t ORDER BY v";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*c.one<int64_t>(sql), 1);
  EXPECT_EQ(c.cached_statement_count(), 1u);
  // The same SQL while a handle to it is still stepping gets its own statement.
  auto outer = c.prepare(sql);
  ASSERT_TRUE(outer.ok());
  ASSERT_TRUE(outer->bind().ok());
  ASSERT_TRUE(*outer->step());
  auto inner = c.all<int64_t>(sql);
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->size(), 2u);
  EXPECT_EQ(*outer->row().i64(0), 1);
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(*outer->row().i64(0), 2);
}

TEST(SqliteCore, RefusesSeveralStatementsInOne) {
  Connection c = mem();
  auto r = c.execute("CREATE TABLE a (x); CREATE TABLE b (y)");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(c.execute("SELECT 1;").ok());
}

TEST(SqliteCore, TransactionRollsBackUnlessCommitted) {
  Connection c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (v INTEGER PRIMARY KEY)").ok());
  {
    auto tx = c.transaction();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->conn().execute("INSERT INTO t VALUES (1)").ok());
  }
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = c.transaction();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->conn().execute("INSERT INTO t VALUES (1)").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM t"), 1);
  // A failure half-way leaves nothing of the transaction.
  auto half = [&]() -> Status {
    PARVEL_TRY(Transaction tx, c.transaction());
    PARVEL_CHECK(tx->execute("INSERT INTO t VALUES (2)"));
    PARVEL_CHECK(tx->execute("INSERT INTO t VALUES (1)"));  // duplicate key
    return tx.commit();
  };
  Status st = half();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("UNIQUE"), std::string::npos) << st.error();
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM t"), 1);
  EXPECT_TRUE(sqlite3_get_autocommit(c.raw()));
}

TEST(SqliteCore, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii text that is longer than eight"));
  EXPECT_TRUE(is_valid_utf8("\xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut short
}

TEST(SqliteCore, TransactionsNestAsSavepoints) {
  Connection c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (v INTEGER PRIMARY KEY)").ok());
  auto outer = c.transaction();
  ASSERT_TRUE(outer.ok());
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (1)").ok());
  {
    auto inner = c.transaction();
    ASSERT_TRUE(inner.ok()) << inner.error();
    EXPECT_TRUE(inner->nested());
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (2)").ok());
  }  // the inner part rolls back alone
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM t"), 1);
  {
    auto inner = c.transaction();
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (3)").ok());
    ASSERT_TRUE(inner->commit().ok());
  }
  outer->rollback();
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM t"), 0);
  EXPECT_TRUE(sqlite3_get_autocommit(c.raw()));
}
