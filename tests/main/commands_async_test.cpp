// Asynchronous commands: tasks on the runtime, the blocking pool, reply order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "main/commands/command.hpp"
#include "main/commands/dispatch.hpp"
#include "main/commands/runtime.hpp"
#include "commands_test_support.hpp"

namespace parvel::commands {
namespace {

using testing::FakeApp;

// Collects replies in arrival order.
class Replies {
 public:
  Responder responder(std::string tag) {
    return Responder([this, tag](Reply r) {
      std::lock_guard lock(mu_);
      got_.emplace_back(tag, std::move(r));
      cv_.notify_all();
    });
  }
  bool has(const std::string& tag) {
    std::lock_guard lock(mu_);
    for (auto& [t, r] : got_)
      if (t == tag) return true;
    return false;
  }
  void wait_for(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return got_.size() >= n; });
  }
  void wait_until_has(const std::string& tag) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
      for (auto& [t, r] : got_)
        if (t == tag) return true;
      return false;
    });
  }
  std::vector<std::pair<std::string, Reply>> all() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Reply>> got_;
};

Invocation request(std::string name, std::string_view args, Responder responder) {
  Invocation inv;
  inv.name = std::move(name);
  auto v = json::parse(args);
  inv.args = v.ok() ? *v : json::Value();
  inv.app = std::make_shared<FakeApp>();
  inv.responder = std::move(responder);
  return inv;
}

TEST(AsyncCommands, RepliesArriveInCompletionOrder) {
  Replies replies;
  // A finishes only after B has replied; both are started A first.
  std::vector<Command> v;
  v.push_back(async(
      "slow_a", [&replies](std::string tag) -> Result<std::string> {
        replies.wait_until_has("B");
        return tag;
      },
      arg<std::string>("tag")));
  v.push_back(async_task(
      "slow_b", "text", [](AsyncTask task, std::string tag) {
        std::move(task).blocking([tag] { return tag + "!"; },
                                 [](AsyncTask task, Joined<std::string> done) { task.finish(*done); });
      },
      arg<std::string>("tag")));
  CommandTable table(std::move(v));
  route(table, request("slow_a", R"({"tag":"a"})", replies.responder("A")));
  route(table, request("slow_b", R"({"tag":"b"})", replies.responder("B")));
  replies.wait_for(2);
  auto got = replies.all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "B");
  EXPECT_EQ(got[0].second, Reply::success(R"("b!")"));
  EXPECT_EQ(got[1].first, "A");
  EXPECT_EQ(got[1].second, Reply::success(R"("a")"));
}

TEST(AsyncCommands, ParameterErrorsReplyBeforeAnyWork) {
  std::atomic<int> bodies{0};
  std::vector<Command> v;
  v.push_back(async(
      "get_things", [&](std::vector<std::string> paths) {
        ++bodies;
        return paths;
      },
      arg<std::vector<std::string>>("paths")));
  CommandTable table(std::move(v));
  EXPECT_EQ(call_command(table, "get_things", json::Value::object(), std::make_shared<FakeApp>()),
            Reply::failure("invalid args `paths` for command `get_things`: command get_things missing required key paths"));
  auto ok = json::parse(R"({"paths":["x"]})");
  EXPECT_EQ(call_command(table, "get_things", *ok, std::make_shared<FakeApp>()), Reply::success(R"(["x"])"));
  EXPECT_EQ(bodies.load(), 1);
}

TEST(AsyncCommands, FailedBlockingWorkStillReplies) {
  std::vector<Command> v;
  // Answers the runtime's description of the failure.
  v.push_back(async_task("import_like", "text", [](AsyncTask task) {
    std::move(task).blocking([]() -> Result<std::string> { throw std::runtime_error("disk on fire"); },
                             [](AsyncTask task, Joined<Result<std::string>> done) {
                               if (!done.ok()) return task.reply(Reply::failure(done.failure()));
                               task.finish(*done);
                             });
  }));
  // Answers a fixed value instead.
  v.push_back(async_task("list_like", "list of text", [](AsyncTask task) {
    std::move(task).blocking([]() -> std::vector<std::string> { throw 42; },
                             [](AsyncTask task, Joined<std::vector<std::string>> done) {
                               if (!done.ok()) return task.reply(Reply::success("[]"));
                               task.finish(*done);
                             });
  }));
  // Forgets to reply.
  v.push_back(async_task("forgetful", "none", [](AsyncTask task) {
    std::move(task).blocking([] {}, [](AsyncTask, Joined<Unit>) {});
  }));
  // Throws on the worker.
  v.push_back(async("throws_on_worker", []() -> Status { throw std::logic_error("bad state"); }));
  CommandTable table(std::move(v));
  auto app = std::make_shared<FakeApp>();

  Reply r = call_command(table, "import_like", json::Value::object(), app);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.rfind("task ", 0) == 0) << r.text;
  EXPECT_NE(r.text.find(" panicked with message \"disk on fire\""), std::string::npos) << r.text;

  EXPECT_EQ(call_command(table, "list_like", json::Value::object(), app), Reply::success("[]"));

  Reply forgot = call_command(table, "forgetful", json::Value::object(), app);
  EXPECT_FALSE(forgot.ok);
  EXPECT_NE(forgot.text.find("forgetful"), std::string::npos);

  Reply thrown = call_command(table, "throws_on_worker", json::Value::object(), app);
  EXPECT_FALSE(thrown.ok);
  EXPECT_NE(thrown.text.find("bad state"), std::string::npos);
}

TEST(AsyncCommands, EveryRequestIsAnsweredExactlyOnceUnderLoad) {
  std::vector<Command> v;
  v.push_back(async_task(
      "echo_later", "int64", [](AsyncTask task, int64_t i) {
        std::move(task).blocking([i] { return i * 2; },
                                 [](AsyncTask task, Joined<int64_t> done) { task.finish(*done); });
      },
      arg<int64_t>("i")));
  v.push_back(async("echo_now", [](int64_t i) { return i; }, arg<int64_t>("i")));
  CommandTable table(std::move(v));
  constexpr int kThreads = 4, kEach = 250;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> answers(kThreads * kEach, 0);
  int total = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        int n = t * kEach + k;
        Invocation inv;
        inv.name = n % 2 ? "echo_later" : "echo_now";
        json::Object args;
        args.set("i", json::Value(n));
        inv.args = json::Value(std::move(args));
        inv.app = std::make_shared<FakeApp>(false);
        inv.responder = Responder([&, n](Reply r) {
          std::lock_guard lock(mu);
          if (r == Reply::success(std::to_string(n % 2 ? n * 2 : n))) ++answers[n];
          ++total;
          cv.notify_all();
        });
        route(table, std::move(inv));
      }
    });
  }
  for (auto& s : senders) s.join();
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return total == kThreads * kEach; });
  for (int n = 0; n < kThreads * kEach; ++n) ASSERT_EQ(answers[n], 1) << n;
}

TEST(Runtime, BlockingJobsRunBesideEachOtherAndShutdownDrains) {
  std::atomic<int> finished{0};
  // Four jobs that each wait for all four to have started: they only finish
  // when the pool gives each a thread of its own.
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  {
    Runtime rt(Runtime::Options{2, 8});
    for (int i = 0; i < 4; ++i) {
      rt.spawn_blocking(
          [&] {
            std::unique_lock lock(mu);
            ++started;
            cv.notify_all();
            cv.wait(lock, [&] { return started == 4; });
          },
          [&](Joined<Unit> done) {
            EXPECT_TRUE(done.ok());
            ++finished;
          });
    }
  }
  EXPECT_EQ(finished.load(), 4);
}

TEST(Runtime, DescribesFailures) {
  EXPECT_EQ(describe_cancelled(7), "task 7 was cancelled");
  EXPECT_EQ(export_not_started("task 2 was cancelled"), "The export could not be started: task 2 was cancelled");
  EXPECT_EQ(sharing_failed("task 9 panicked"), "Sharing failed: task 9 panicked");
  EXPECT_EQ(describe_panic(3, std::make_exception_ptr(std::runtime_error("x"))),
            "task 3 panicked with message \"x\"");
  EXPECT_EQ(describe_panic(3, std::make_exception_ptr(5)), "task 3 panicked");
}

TEST(Events, BodiesEmitThroughTheApplicationHandle) {
  std::vector<Command> v;
  v.push_back(sync("emit_probe", [](const std::shared_ptr<AppHandle>& app) {
    app->emit(events::kBackupStatus, json::Value("started"));
    app->emit(events::kBackupError, json::Value("disk full"));
  }, app()));
  CommandTable table(std::move(v));
  auto fake = std::make_shared<FakeApp>();
  EXPECT_EQ(call_command(table, "emit_probe", json::Value::object(), fake), Reply::success("null"));
  auto events = fake->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "backup-status");
  EXPECT_EQ(events[0].second, json::Value("started"));
  EXPECT_EQ(events[1].first, "backup-error");
}

}  // namespace
}  // namespace parvel::commands
