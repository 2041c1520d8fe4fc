#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "main/state.hpp"

// The state holds the connection behind an opaque type; these tests stand in
// a small connection of their own.
namespace parvel::db {
class Connection {
 public:
  explicit Connection(std::string n, int* closed = nullptr) : name(std::move(n)), closed_(closed) {}
  Connection(Connection&& o) noexcept : name(std::move(o.name)), closed_(std::exchange(o.closed_, nullptr)) {}
  ~Connection() {
    if (closed_ != nullptr) ++*closed_;
  }
  std::string name;

 private:
  int* closed_;
};
}  // namespace parvel::db

using namespace parvel;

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
    UsesLockWhileUnwinding u{&m};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.is_poisoned());

  auto g = m.lock();
  ASSERT_TRUE(g.ok());
  g->poison();
  EXPECT_TRUE(m.is_poisoned());
}

TEST(PoisonableMutex, MovedGuardKeepsTheLock) {
  PoisonableMutex<int> m(0);
  auto taken = [&]() -> Result<int> {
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
        const int now = ++inside;
        if (now > max_inside) max_inside = now;
        **g += 1;
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(max_inside.load(), 1);
  EXPECT_EQ(*m.lock_ignoring_poison(), 4001);
}

TEST(AppState, StartValuesAndPendingFileIsTakenOnce) {
  int closed = 0;
  AppState state(ProjectDb::adopt(db::Connection("project", &closed)), std::filesystem::path("/b/Novel.parvel"),
                 std::string("/b/Novel.parvel"), nullptr);
  {
    auto db = state.db.lock();
    ASSERT_TRUE(db.ok());
    EXPECT_EQ((*db)->conn().name, "project");
  }
  EXPECT_EQ(*read_current_file(state).value(), std::filesystem::path("/b/Novel.parvel"));
  auto first = take_pending_file(state);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), std::optional<std::string>("/b/Novel.parvel"));
  EXPECT_EQ(take_pending_file(state).value(), std::nullopt);
  EXPECT_EQ(take_pending_file(state).value(), std::nullopt);

  // Replacing the connection closes the old one.
  {
    auto both = lock_file_and_db(state);
    ASSERT_TRUE(both.ok());
    *both->db = ProjectDb::adopt(db::Connection("memory"));
    *both->file = std::nullopt;
  }
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(read_current_file(state).value(), std::nullopt);
  EXPECT_EQ((*state.db.lock())->conn().name, "memory");
}

TEST(AppState, PoisonedFieldsFailTheirUsersOnly) {
  AppState state(ProjectDb::adopt(db::Connection("p")), std::nullopt, std::nullopt, nullptr);
  state.db.lock_ignoring_poison().poison();
  auto both = lock_file_and_db(state);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error(), "poisoned lock: another task failed inside");
  // current_file was released again when the db lock failed.
  EXPECT_TRUE(state.current_file.lock().ok());
  EXPECT_TRUE(take_pending_file(state).ok());
}

TEST(AppState, BackupsRunOneAtATime) {
  AppState state(ProjectDb::adopt(db::Connection("p")), std::nullopt, std::nullopt, nullptr);
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  std::vector<int> order;
  std::mutex order_mutex;
  auto backup = [&](int id) {
    auto lock = state.backup_lock.lock();
    ASSERT_TRUE(lock.ok());
    if (++running > 1) ++overlap;
    {
      auto db = state.db.lock();  // backup lock first, then the database
      ASSERT_TRUE(db.ok());
    }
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
