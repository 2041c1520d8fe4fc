// The two sample-project modes: the sample book and the heading-levels test
// book, each made in a folder below the base folder of its arguments.
#include <iostream>

#include "main/batch/batch_modes.hpp"
#include "seed_demo/demo_builder.hpp"
#include "seed_demo/heading_fixture.hpp"

namespace parvel::batch {

int seed_demo_project_cli(const Args& args) {
  const SeedDemoArgs a = parse_seed_demo_args(args);
  const seed_demo::SeedLog log{std::cout, std::cerr};
  return seed_demo::seed_demo_project(a.project_folder, a.project_file, kDemoProjectName, log);
}

int seed_heading_fixture_cli(const Args& args) {
  const HeadingFixtureArgs a = parse_heading_fixture_args(args);
  const seed_demo::SeedLog log{std::cout, std::cerr};
  return seed_demo::seed_heading_fixture(a.project_folder, a.project_file, log);
}

}  // namespace parvel::batch
