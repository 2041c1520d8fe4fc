// Office paper for the Word manuscript: US Letter or A4, and the paper of the
// user's region.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::paper {

enum class PaperSize : uint8_t { Letter = 0, A4 = 1 };

// Page size in twentieths of a point: Letter 12240 x 15840, A4 11906 x 16838.
struct PaperTwips {
  uint32_t width;
  uint32_t height;
};
PaperTwips paper_twips(PaperSize size);

// "letter" or "a4".
std::string_view paper_size_name(PaperSize size);

// Matches a value name ("letter" or "a4", exactly) whose content must be empty
// (null or absent). Errors name the value found and the expected names, as the
// JSON readers word them.
Result<PaperSize> paper_size_from_name(std::string_view name, const json::Value* content = nullptr);

// Reads the JSON forms: a string, or an object with one entry whose value is null.
Result<PaperSize> paper_size_from_json(const json::Value& value);

// The JSON string "letter" or "a4".
json::Value paper_size_to_json(PaperSize size);

// The paper of a region's paper setting given as a page size in millimetres
// (as the locale's LC_PAPER states it): US Letter (216 x 279) and US Legal
// (216 x 356) give letter; everything else gives a4.
PaperSize paper_size_from_millimetres(int width_mm, int height_mm);

// The paper of the user's locale (LC_ALL, LC_PAPER, LANG); a4 when the locale
// cannot be read.
PaperSize default_paper_size();

// The same for a named locale (for example "en_US.UTF-8"); none when the
// system does not have that locale.
std::optional<PaperSize> paper_size_for_locale(const std::string& locale_name);

}  // namespace parvel::paper
