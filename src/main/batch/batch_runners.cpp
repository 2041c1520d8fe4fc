// The runners of the batch modes. Each reads its arguments (argument errors end
// the mode with their own message and status); a mode whose work is not built
// yet then says so and ends with status 2. The weak runners give way to the
// real ones when their builders are linked in (seed_runners.cpp).
#include "main/batch/batch_modes.hpp"

namespace parvel::batch {

// The mode is built in validate_mode.cpp; this stand-in serves programs that
// leave it out.
__attribute__((weak)) int validate_epub_cli(const Args& args) {
  auto parsed = parse_validate_epub_args(args);
  if (auto* exit = std::get_if<BatchExit>(&parsed)) return finish(*exit);
  return mode_not_available("--validate-epub");
}

// The mode is built in export_mode.cpp; this stand-in serves programs that
// leave it out.
__attribute__((weak)) int export_project_cli(const Args& args) {
  auto parsed = parse_export_project_args(args);
  if (auto* exit = std::get_if<BatchExit>(&parsed)) return finish(*exit);
  return mode_not_available("--export-project");
}

// The mode is built in kit_ebook_mode.cpp; this stand-in serves programs that
// leave it out.
__attribute__((weak)) int build_kit_ebook(const Args& args) {
  (void)parse_kit_ebook_args(args);
  return mode_not_available("--build-kit-ebook");
}

// The mode is built in genre_kits_mode.cpp; this stand-in serves programs
// that leave it out.
__attribute__((weak)) int build_genre_kits(const Args& args) {
  (void)parse_genre_kits_args(args);
  return mode_not_available("--build-genre-kits");
}

__attribute__((weak)) int seed_demo_project_cli(const Args& args) {
  (void)parse_seed_demo_args(args);
  return mode_not_available("--seed-demo-project");
}

// The mode is built in estimate_mode.cpp; this stand-in serves programs that
// leave it out.
__attribute__((weak)) int page_estimate_check_cli(const Args& args) {
  auto parsed = parse_page_estimate_args(args);
  if (auto* exit = std::get_if<BatchExit>(&parsed)) return finish(*exit);
  return mode_not_available("--page-estimate-check");
}

__attribute__((weak)) int seed_heading_fixture_cli(const Args& args) {
  (void)parse_heading_fixture_args(args);
  return mode_not_available("--seed-heading-fixture");
}

}  // namespace parvel::batch
