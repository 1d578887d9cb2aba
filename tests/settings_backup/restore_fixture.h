#pragma once

// A game folder with a WTF folder, a data folder, a scripted game probe and a settings backup
// zip made from the given files, for the restore and undo suites.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backup_zip.h"
#include "settings_backup/restore.h"
#include "support/scripted_game.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace restore_fixture {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

inline const std::string config_here = "SET uiScale \"1.0\"\nSET accountName \"secret\"\n";

struct Restore {
  testing_support::TempDir tmp;
  fs::path wtf = tmp / "Games" / "World of Warcraft" / "_retail_" / "WTF";
  fs::path data = tmp / "data";
  fs::path zip = tmp / "backup.zip";
  int probe_calls = 0;
  int running_from_call = 0;  // 0: the game never runs

  Restore() { fs::create_directories(wtf / "Account"); }

  // Writes the backup zip; the manifest lists the accounts and characters of the files.
  void backup(const std::vector<backup_zip::File>& files) {
    settings_backup::Manifest m = backup_zip::manifest_of(files);
    for (const auto& f : files) {
      if (f.entry.account && std::find(m.accounts.begin(), m.accounts.end(), *f.entry.account) == m.accounts.end()) {
        m.accounts.push_back(*f.entry.account);
      }
      if (f.entry.character) {
        settings_backup::CharRef ref{*f.entry.account, *f.entry.realm, *f.entry.character};
        if (std::find(m.characters.begin(), m.characters.end(), ref) == m.characters.end()) {
          m.characters.push_back(ref);
        }
      }
    }
    write_file(zip, testing_support::build_zip(
                        backup_zip::entries_of(settings_backup::serialize_backup_manifest(m), files))
                        .bytes);
  }

  settings_backup::RestorePlace place() {
    return settings_backup::RestorePlace{wtf, data,
                                         [this] {
                                           return testing_support::scripted_game_status(probe_calls,
                                                                                        running_from_call);
                                         },
                                         [] { return std::chrono::system_clock::time_point{}; }};
  }

  fs::path record(const std::string& id) const { return data / "settings-restore-undo" / id; }
};

}  // namespace restore_fixture
