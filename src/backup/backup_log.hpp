// Log lines of the backup area (tag "backup").
#pragma once

#include <string>

namespace parvel::backup {
void log_backup(const std::string& message);
}
