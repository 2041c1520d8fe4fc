#include "main/batch/batch_modes.hpp"

#include <cstdio>

namespace parvel::batch {

const std::vector<BatchSwitch>& batch_switches() {
  static const std::vector<BatchSwitch> kSwitches = {
      {"--validate-epub", &validate_epub_cli},
      {"--export-project", &export_project_cli},
      {"--build-kit-ebook", &build_kit_ebook},
      {"--build-genre-kits", &build_genre_kits},
      {"--seed-demo-project", &seed_demo_project_cli},
      {"--page-estimate-check", &page_estimate_check_cli},
      {"--seed-heading-fixture", &seed_heading_fixture_cli},
  };
  return kSwitches;
}

const BatchSwitch* find_batch_switch(std::string_view first_arg) {
  for (const auto& s : batch_switches()) {
    if (s.name == first_arg) return &s;
  }
  return nullptr;
}

int mode_not_available(std::string_view switch_name) {
  std::fprintf(stderr, "The %.*s mode is not available in this build.\n",
               static_cast<int>(switch_name.size()), switch_name.data());
  std::fflush(stderr);
  return 2;
}

}  // namespace parvel::batch
