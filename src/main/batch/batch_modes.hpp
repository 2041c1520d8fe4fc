// The headless modes that the first command-line argument selects.
#pragma once

#include <string_view>
#include <vector>
#include <string>

#include "main/batch/batch_args.hpp"

namespace parvel::batch {

// A runner takes the arguments after its switch and returns the process's
// exit status (0 when the mode ran to its end).
using Runner = int (*)(const Args& args);

struct BatchSwitch {
  std::string_view name;
  Runner run;
};

// The seven switches, compared byte for byte with the first argument only.
const std::vector<BatchSwitch>& batch_switches();
// The switch whose name is exactly `first_arg`, or null.
const BatchSwitch* find_batch_switch(std::string_view first_arg);

int validate_epub_cli(const Args& args);
int export_project_cli(const Args& args);
int build_kit_ebook(const Args& args);
int build_genre_kits(const Args& args);
int seed_demo_project_cli(const Args& args);
int page_estimate_check_cli(const Args& args);
int seed_heading_fixture_cli(const Args& args);

// The end of a mode whose work is not part of this build: a line on standard
// error and exit status 2.
int mode_not_available(std::string_view switch_name);

}  // namespace parvel::batch
