// The manuscript importers by file extension. An extension whose importer is
// not built in is answered as unsupported.
#pragma once

#include <string_view>

#include "ingest/import_job.hpp"

namespace parvel::ingest {

// The importer for a lower-cased extension ("docx", "epub", "zip"), or null.
const Importer* importer_for_extension(std::string_view ext);

}  // namespace parvel::ingest
