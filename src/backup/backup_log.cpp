#include "backup/backup_log.hpp"

namespace parvel::backup {
void log_backup(const std::string& message) { (void)message; }
}
