#include "json/shared_records.hpp"

namespace parvel::shared {

std::string diagnostic_text(const RecoverySource& s) {
  std::string out(json::enum_name(s.kind));
  if (s.kind != RecoveryKind::Snapshot && s.kind != RecoveryKind::Backup) return out;
  out += "(\"";
  for (char c : s.detail.value_or(std::string())) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += "\")";
  return out;
}

}  // namespace parvel::shared
