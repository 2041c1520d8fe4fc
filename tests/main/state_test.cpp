/*
 * Checks the poisoning lock and the application state built on it, using real SQLite files instead
 * of mocks. The helpers open a connection that keeps its file locked, so a test can tell whether
 * that connection is closed by trying to write from a second one. The mutex tests come first,
 * since the state tests rely on their rules: a failed holder poisons the lock, and later lockers
 * get an error, not a value. The state tests then cover taking several locks together, and backups
 * taking the backup lock before the database lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "main/state.hpp"

#include "db/sqlite.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel;

namespace {

// A real connection to a book file of its own, which it holds exclusively:
// while it is open, nobody else can write to the file.
db::Connection state_test_open_held(const std::filesystem::path& file) {
  auto c = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c.ok());
  EXPECT_TRUE(c->execute_batch("PRAGMA locking_mode=EXCLUSIVE; CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES(1)").ok());
  return std::move(c.value());
}

// Whether another connection can write to `file` now (it cannot while a held
// connection is still open).
bool state_test_is_released(const std::filesystem::path& file) {
  auto other = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
  // Opening can succeed on a locked file, because SQLite takes locks only on access; the insert
  // below is the real probe. It needs table `t`, so `file` must come from `state_test_open_held`.
  if (!other.ok()) return false;
  return other->execute_batch("INSERT INTO t VALUES(2)").ok();
}

std::string state_test_file_of(const db::Connection& c) {
  return std::filesystem::path(sqlite3_db_filename(c.raw(), "main")).filename().string();
}

}  // namespace

TEST(PoisonableMutex, FailureInsideMarksItPoisoned) {
  PoisonableMutex<int> m(1);
  {
    auto g = m.lock();
    ASSERT_TRUE(g.ok());
    **g = 2;
  }
  EXPECT_FALSE(m.is_poisoned());

  // A holder that fails half-way leaves the value as it was at the failure.
  try {
    auto g = m.lock();
    **g = 3;
    // Unwinding destroys `g`, and that marks the mutex. The 3 is already written by then and
    // nothing rolls it back.
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  auto again = m.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(*m.lock_ignoring_poison(), 3);

  m.clear_poison();
  ASSERT_TRUE(m.lock().ok());

  // A guard taken while an exception is already in flight (in a destructor
  // during unwinding) is not blamed for it.
  struct UsesLockWhileUnwinding {
    PoisonableMutex<int>* m;
    ~UsesLockWhileUnwinding() {
      auto g = m->lock();
      if (g.ok()) **g = 4;
    }
  };
  try {
    // `u` is destroyed while "elsewhere" unwinds, so its guard is both taken and released with an
    // exception in flight. Merely asking at release whether one is in flight would poison the
    // mutex here.
    UsesLockWhileUnwinding u{&m};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.is_poisoned());

  auto g = m.lock();
  ASSERT_TRUE(g.ok());
  // A holder can also poison by hand, without throwing; the flag already shows while `g` is still
  // held.
  g->poison();
  EXPECT_TRUE(m.is_poisoned());
}

TEST(PoisonableMutex, MovedGuardKeepsTheLock) {
  PoisonableMutex<int> m(0);
  auto taken = [&]() -> Result<int> {
    // The guard moves out of the result into `g`, so the lock must survive the move and be
    // released just once.
    PARVEL_TRY(auto g, m.lock());
    *g += 1;
    return *g;
  };
  ASSERT_TRUE(taken().ok());
  EXPECT_EQ(*m.lock_ignoring_poison(), 1);

  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        auto g = m.lock();
        // A lone holder sees 1 here; 2 or more would mean that another thread got in.
        const int now = ++inside;
        if (now > max_inside) max_inside = now;
        **g += 1;
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(max_inside.load(), 1);
  // 1 from `taken`, plus 4 threads times 1000 rounds.
  EXPECT_EQ(*m.lock_ignoring_poison(), 4001);
}

TEST(AppState, StartValuesAndPendingFileIsTakenOnce) {
  test_support::TempDir dir;
  const auto project = dir.path / "project.parvel";
  AppState state(ProjectDb::adopt(state_test_open_held(project)), std::filesystem::path("/b/Novel.parvel"),
                 std::string("/b/Novel.parvel"), nullptr);
  {
    auto db = state.db.lock();
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(state_test_file_of((*db)->conn()), "project.parvel");
  }
  EXPECT_FALSE(state_test_is_released(project));
  EXPECT_EQ(*read_current_file(state).value(), std::filesystem::path("/b/Novel.parvel"));
  auto first = take_pending_file(state);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), std::optional<std::string>("/b/Novel.parvel"));
  // Nothing pending is a success holding no value, not an error.
  EXPECT_EQ(take_pending_file(state).value(), std::nullopt);
  EXPECT_EQ(take_pending_file(state).value(), std::nullopt);

  // Replacing the connection closes the old one.
  {
    // Holding both locks lets the file and the connection change as one step. The scope must end
    // before the fields are read again below.
    auto both = lock_file_and_db(state);
    ASSERT_TRUE(both.ok());
    *both->db = ProjectDb::adopt(state_test_open_held(dir.path / "other.parvel"));
    *both->file = std::nullopt;
  }
  EXPECT_TRUE(state_test_is_released(project));
  EXPECT_EQ(read_current_file(state).value(), std::nullopt);
  EXPECT_EQ(state_test_file_of((*state.db.lock())->conn()), "other.parvel");
}

TEST(AppState, PoisonedFieldsFailTheirUsersOnly) {
  test_support::TempDir dir;
  AppState state(ProjectDb::adopt(state_test_open_held(dir.path / "p.parvel")), std::nullopt, std::nullopt, nullptr);
  state.db.lock_ignoring_poison().poison();
  auto both = lock_file_and_db(state);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error(), "poisoned lock: another task failed inside");
  // current_file was released again when the db lock failed.
  EXPECT_TRUE(state.current_file.lock().ok());
  EXPECT_TRUE(take_pending_file(state).ok());
}

TEST(AppState, BackupsRunOneAtATime) {
  test_support::TempDir dir;
  AppState state(ProjectDb::adopt(state_test_open_held(dir.path / "p.parvel")), std::nullopt, std::nullopt, nullptr);
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  std::vector<int> order;
  std::mutex order_mutex;
  auto backup = [&](int id) {
    auto lock = state.backup_lock.lock();
    ASSERT_TRUE(lock.ok());
    // `lock` outlives the decrement at the end, so a waiting backup cannot start while this one is
    // still counted.
    if (++running > 1) ++overlap;
    {
      auto db = state.db.lock();  // backup lock first, then the database
      ASSERT_TRUE(db.ok());
    }
    // Keeps the backup lock long enough for the other thread to arrive; the database lock is
    // already free.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      std::lock_guard<std::mutex> l(order_mutex);
      order.push_back(id);
    }
    --running;
  };
  std::thread a(backup, 1), b(backup, 2);
  a.join();
  b.join();
  EXPECT_EQ(overlap.load(), 0);
  // Either thread may win the lock first, so just the count is checked, not the sequence.
  EXPECT_EQ(order.size(), 2u);
}

TEST(ConfigState, HoldsTheSettingsRecord) {
  ConfigRecord c;
  c.setup_done = true;
  ConfigState cs(std::move(c));
  auto g = cs.config.lock();
  ASSERT_TRUE(g.ok());
  EXPECT_EQ((*g)->setup_done, std::optional<bool>(true));
}
