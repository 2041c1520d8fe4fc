// Pictures a book refers to that no writer can use safely: an SVG that the
// drawing rewrite (platform/picture/svg_rewrite.hpp) cannot keep whole, or a
// picture larger than the decoder opens. They
// are left out of the run's documents before any writer sees them, each named
// in a warning, so every format drops them alike and says so.
#pragma once

#include <filesystem>
#include <vector>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"

namespace parvel::compile {

std::vector<shared::ExportWarning> leave_out_unusable_pictures(std::vector<CompileDocument>& docs,
                                                               const std::filesystem::path& project_dir);

}  // namespace parvel::compile
