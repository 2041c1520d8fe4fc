// The settings, theme, preset and template records checked against their
// golden key table (tests/settings/golden/settings.keys) through all three
// readers.
#include <gtest/gtest.h>

#include <string>

#include "../support/record_golden.hpp"
#include "settings/config.hpp"
#include "settings/presets.hpp"
#include "settings/templates.hpp"
#include "theme_config/style.hpp"

namespace parvel::settings {
namespace {

TEST(SettingsGoldenKeys, RecordsReadAsTheirTablesSay) {
  golden::Registry r;
  r.add<SurfaceSpec>();
  r.add<CustomTheme>();
  r.add<ThemeFile>();
  r.add<Config>();
  r.add<StylePreset>();
  r.add<SharedPresetManifest>();
  r.add<TemplateManifest>();
  r.add<theme_config::ProjectStyleConfig>();
  r.add<theme_config::CustomFontSpec>();
  golden::check_file(std::string(PARVEL_TEST_DIR) + "/golden/settings.keys", r);
}

}  // namespace
}  // namespace parvel::settings
