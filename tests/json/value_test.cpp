#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "json/value.hpp"

namespace parvel::json {
namespace {

TEST(JsonValue, NumberKindsStayApart) {
  EXPECT_TRUE(Value(1).is_u64());
  EXPECT_TRUE(Value(-1).is_i64());
  EXPECT_TRUE(Value(1.0).is_f64());
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(1.2f).as_f64(), static_cast<double>(1.2f));
}

TEST(JsonValue, ObjectKeepsOrderAndUniqueKeys) {
  Object o;
  o.set("b", 1);
  o.set("a", 2);
  o.set("b", 3);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.members()[0].first, "b");
  EXPECT_EQ(o.members()[0].second, Value(3));
  Value copy = Value(o);
  Value other = copy;
  other["a"] = Value("x");
  EXPECT_EQ(copy.find("a")->as_u64(), 2u) << "copies must not share storage";
}

}  // namespace
}  // namespace parvel::json

namespace parvel::json {
namespace {

TEST(JsonValue, AssigningOwnMemberIsSafe) {
  Value v(Object{{"x", Value(Array{Value(1), Value("two")})}, {"n", Value(5)}});
  Value moved = std::move(v);
  moved = std::move(moved["x"]);
  ASSERT_TRUE(moved.is_array());
  moved = moved.as_array()[1];
  EXPECT_EQ(moved, Value("two"));
  Value w(Array{Value(Array{Value(7)})});
  w = std::move(w.as_array()[0].as_array()[0]);
  EXPECT_EQ(w, Value(7));
}

}  // namespace
// Arrays and objects take their storage from blocks each thread carves in
// turn: trees dropped on another thread than the one that built them, and
// trees that outlive their building thread, stay whole and are freed.
TEST(JsonValue, TreesOutliveAndCrossTheirBuildingThreads) {
  auto build = [](int seed) {
    Array a;
    for (int i = 0; i < 3000; ++i)
      a.push_back(Value(Object{{"k", i + seed},
                               {"list", Value(Array{Value(i), Value("a text longer than a short string")})}}));
    return Value(std::move(a));
  };
  Value kept;
  std::thread builder([&] {
    Value dropped = build(1);
    kept = build(7);
  });
  builder.join();
  ASSERT_EQ(kept.as_array().size(), 3000u);
  EXPECT_EQ(to_string(kept.as_array()[5]), R"({"k":12,"list":[5,"a text longer than a short string"]})");
  const Value copy = kept;
  std::thread dropper([v = std::move(kept)]() mutable { v = Value(); });
  dropper.join();
  EXPECT_EQ(copy.as_array()[2999].find("k")->as_u64(), 3006u);

  // One thread builds while another drops what it built.
  std::mutex m;
  std::vector<Value> handed;
  std::thread producer([&] {
    for (int k = 0; k < 40; ++k) {
      Value v = build(k);
      std::lock_guard<std::mutex> lock(m);
      handed.push_back(std::move(v));
    }
  });
  size_t dropped = 0;
  while (dropped < 40) {
    std::vector<Value> batch;
    {
      std::lock_guard<std::mutex> lock(m);
      batch.swap(handed);
    }
    for (Value& v : batch) EXPECT_EQ(v.as_array().size(), 3000u);
    dropped += batch.size();
  }
  producer.join();
}

}  // namespace parvel::json
