/*
 * Checks the JSON value type's number kinds, its ordered objects with unique keys, and its copy
 * and move behaviour; the tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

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
  // The right-hand side lives inside the value being overwritten, so the assignment has to take
  // the member out before it drops the old contents.
  moved = std::move(moved["x"]);
  ASSERT_TRUE(moved.is_array());
  moved = moved.as_array()[1];
  EXPECT_EQ(moved, Value("two"));
  Value w(Array{Value(Array{Value(7)})});
  w = std::move(w.as_array()[0].as_array()[0]);
  EXPECT_EQ(w, Value(7));
}

}  // namespace
}  // namespace parvel::json
