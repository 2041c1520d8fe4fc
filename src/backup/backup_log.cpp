#include "backup/backup_log.hpp"

#include "platform/app_log.hpp"

namespace parvel::backup {
void log_backup(const std::string& message) { write_app_log("backup", message); }
}
