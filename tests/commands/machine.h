#pragma once

// A pretend machine in a temporary folder: HOME, XDG_DATA_HOME and WINEPREFIX point inside it, so
// the data folder, the settings and the fixed install locations are all the test's own.

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace commands_test {

namespace fs = std::filesystem;

struct Machine {
  testing_support::TempDir root;
  testing_support::EnvGuard home{"HOME", (root / "home").c_str()};
  testing_support::EnvGuard data_home{"XDG_DATA_HOME", (root / "data").c_str()};
  testing_support::EnvGuard prefix{"WINEPREFIX", (root / "wine").c_str()};

  fs::path data_dir() const { return root / "data" / "RevodizUriveZizivar"; }
  fs::path settings_file() const { return data_dir() / "settings.json"; }

  // The first fixed install location, drive C under the Wine prefix.
  fs::path first_location() const {
    return root / "wine" / "dosdevices" / "c:" / "Program Files (x86)" / "World of Warcraft" / "_forever_" /
           "Interface" / "AddOns";
  }

  // An AddOns folder of a game installed somewhere the user must name.
  fs::path own_addons(const std::string& install = "games/wow") const {
    return root / install / "_forever_" / "Interface" / "AddOns";
  }
};

}  // namespace commands_test
