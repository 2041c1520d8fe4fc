// Reading RIS files (the tagged exchange format of reference managers).
#pragma once

#include <string_view>

#include "citations/sources.hpp"
#include "platform/result.hpp"

namespace parvel::citations {

inline constexpr std::string_view kNoRisRecords = "No records found in that .ris file.";

// One source per TY ... ER record, in file order, each with a generated id;
// "No records found in that .ris file." when the text holds no record.
// Malformed lines never fail: they are continuation lines.
Result<SourceList> import_ris(std::string_view text);

// A value of the ISSN shape ("1234-567X"), which an SN line may hold instead
// of an ISBN.
bool looks_like_issn(std::string_view value);

}  // namespace parvel::citations
