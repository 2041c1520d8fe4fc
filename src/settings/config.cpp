#include "settings/config.hpp"

namespace parvel::settings {

Config default_global_config() { return Config{}; }

}  // namespace parvel::settings
