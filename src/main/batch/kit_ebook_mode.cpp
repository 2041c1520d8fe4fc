// The kit e-book mode: the e-book's Markdown sources made into a project,
// which is then exported as a generic EPUB and a print PDF.
#include <cstdio>

#include "genre_kits/kit_ebook.hpp"
#include "main/batch/batch_modes.hpp"
#include "platform/paths.hpp"

namespace parvel::batch {

int build_kit_ebook(const Args& args) {
  const KitEbookArgs a = parse_kit_ebook_args(args);
  auto project = genre_kits::write_kit_ebook_project(a.source_dir, a.out_dir);
  if (!project.ok()) {
    std::fflush(stdout);
    std::fputs((project.error() + "\n").c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  const std::string project_text = platform::path_to_text_lossy(*project);
  std::fputs(("Built " + project_text + "\n").c_str(), stdout);
  std::fflush(stdout);
  return export_project_cli({project_text, platform::path_to_text_lossy(a.out_dir), "generic", "pdf"});
}

}  // namespace parvel::batch
