// The timeline as a one-page PDF of the picture the interface drew, and as a
// Word outline of its plotlines and events.
#pragma once

#include <string>
#include <string_view>

#include "compile/docx_package.hpp"
#include "json/shared_records.hpp"
#include "platform/result.hpp"

namespace parvel::timeline_export {

// Where the picture goes on the page, in millimetres (32-bit arithmetic).
struct TimelinePlacement {
  float page_w = 0, page_h = 0;
  float x = 0, y = 0;  // lower-left corner
  float drawn_w = 0, drawn_h = 0;
};
TimelinePlacement place_timeline_image(uint32_t width_px, uint32_t height_px, const shared::TimelinePageSpec& spec);

// One page holding the PNG, the document titled "Timeline" and the picture in
// one optional-content group named "Timeline". Errors: "Could not read the
// exported image: ..." and "The exported image was empty." for the picture,
// "Could not build the PDF: ..." for the writer.
Result<std::string> write_timeline_pdf(std::string_view png, const shared::TimelinePageSpec& spec);

// The outline as DOCX bytes, or "Could not build the Word document: ...".
// A Calibri 11 pt run of one text (the subtitle and the "(no events)" line).
compile::docx::Run timeline_docx_run(std::string_view text);

Result<std::string> write_timeline_outline_docx(const shared::TimelineOutline& outline);

}  // namespace parvel::timeline_export
