// The genre-kit mode: the kit sources made into the thirteen project
// templates, one archive per kit variant.
#include <cstdio>

#include "genre_kits/kit_build.hpp"
#include "main/batch/batch_modes.hpp"
#include "platform/paths.hpp"

namespace parvel::batch {

int build_genre_kits(const Args& args) {
  const GenreKitsArgs a = parse_genre_kits_args(args);
  auto written = genre_kits::build_all_kit_templates(a.kits_root, a.out_dir);
  if (!written.ok()) {
    std::fflush(stdout);
    std::fputs((written.error() + "\n").c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  std::string out = "Built " + std::to_string(written->size()) + " templates:\n";
  for (const auto& p : *written) out += "  " + platform::path_to_text_lossy(p) + "\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace parvel::batch
