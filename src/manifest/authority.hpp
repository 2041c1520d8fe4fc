// Which commands a page may invoke: the program's own commands and the shell
// services' commands, each allowed only to local pages in the windows "main"
// and "popout-*".
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::manifest {

inline constexpr std::string_view kCapabilityId = "main-capability";
inline constexpr std::string_view kAppPermission = "allow-all-commands";

// One grant of a command key.
struct Grant {
  bool local = true;                        // only the program's own pages
  std::vector<std::string> window_patterns;  // glob patterns over window labels
};

// The resolved access table. Built once; never changes afterwards.
class CommandAuthority {
 public:
  static const CommandAuthority& instance();

  // Every allowed key in byte order.
  std::vector<std::string_view> keys() const;
  size_t size() const { return allowed_.size(); }
  // Grants of a key, nullptr when the key is not allowed at all.
  const std::vector<Grant>* grants(std::string_view key) const;
  // True when a grant of the key covers this window and the page is local.
  bool allows(std::string_view key, std::string_view window_label, bool local_page) const;

 private:
  CommandAuthority();
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
};

// The program commands of the permission "allow-all-commands", in their
// listed order. The command router must hold exactly these names.
std::span<const std::string_view> program_commands();
// The shell-service command keys ("plugin:" + service + "|" + command).
std::span<const std::string_view> service_command_keys();

// "plugin:" + service + "|" + command, or the bare command when service is empty.
std::string command_key(std::string_view service, std::string_view command);

// Glob match of a window label: "*" stands for any run of characters.
bool window_label_matches(std::string_view pattern, std::string_view label);

// Whether a page origin ("scheme://host[:port]") is the application's own.
bool is_app_origin(std::string_view origin);

// The refusal text for a key.
std::string not_allowed_message(std::string_view key);

// The check every invoke passes before its command runs. `command` is the
// whole key. Refused calls fail with "Command <key> not allowed by ACL".
Status check_command_allowed(std::string_view window_label, std::string_view origin,
                             std::string_view command);
// Same, for a caller that has established itself whether the page is local
// (the test bridge authenticates its page by token and origin).
Status check_command_allowed_local(std::string_view window_label, bool local_page,
                                   std::string_view command);

}  // namespace parvel::manifest
