// The project's citation sources: one JSON list in the `citation_sources`
// setting, replaced whole by every save.
#pragma once

#include <vector>

#include "db/sqlite.hpp"
#include "json/shared_records.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// The stored list. No row, a NULL value, a failing query or a text that does
// not read as a list as a whole all give the empty list; never fails.
std::vector<shared::CitationSource> load_citation_sources(Connection& conn);

// Stores the list's compact text in place of the stored one. A stored text
// that does not read as a list is first copied to `citation_sources_unreadable`
// (replacing an earlier copy), so a save never destroys it unseen.
Status write_citation_sources(Connection& conn, const std::vector<shared::CitationSource>& sources);

}  // namespace parvel::db
