#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "main/commands/command_table.hpp"
#include "manifest/authority.hpp"

namespace parvel {
namespace {

// Every command of the router must be allowed for the windows, or it would
// exist and be refused for every page. Commands that are allowed but not yet
// routed are listed until every body is built; then both sets are equal.
TEST(CommandTable, EveryRoutedCommandIsAllowed) {
  std::set<std::string> allowed(manifest::program_commands().begin(), manifest::program_commands().end());
  std::set<std::string> routed;
  for (const commands::Command& c : commands::command_table().commands()) routed.insert(c.name);

  std::vector<std::string> not_allowed, not_routed;
  for (const std::string& r : routed)
    if (!allowed.count(r)) not_allowed.push_back(r);
  for (const std::string& a : allowed)
    if (!routed.count(a)) not_routed.push_back(a);

  EXPECT_TRUE(not_allowed.empty()) << "routed but refused for every window: " << ::testing::PrintToString(not_allowed);
  if (!not_routed.empty()) {
    std::cout << "[ note ] " << not_routed.size() << " of " << allowed.size()
              << " allowed commands have no route yet:";
    for (const std::string& n : not_routed) std::cout << ' ' << n;
    std::cout << '\n';
  }
  RecordProperty("not_routed", static_cast<int>(not_routed.size()));
}

}  // namespace
}  // namespace parvel
