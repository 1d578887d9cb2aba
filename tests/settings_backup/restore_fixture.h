#pragma once

// A game folder with a WTF folder, a data folder, a scripted game probe and a settings backup
// zip made from the given files, for the restore and undo suites.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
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

// Every file below a folder with its bytes, and every link with "-> target".
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

// Two backup accounts A1 and A2 with the same guide file names, both mapped onto this PC's
// account B: every destination is written twice, A2's bytes last. Half of the destinations exist
// before the restore.
struct SharedDestinations : Restore {
  static constexpr int files = 6;
  const settings_backup::Mapping both_onto_b{{{"A1", "B"}, {"A2", "B"}}, {}};

  static std::string name(int i) { return "DuvuredErovo_000" + std::to_string(i) + ".lua"; }
  static std::string a2_content(int i) { return "ZozirDB = { from = \"A2\", n = " + std::to_string(i) + " }\n"; }
  fs::path dest(int i) const { return wtf / "Account" / "B" / "SavedVariables" / name(i); }

  std::vector<backup_zip::File> zipped;

  SharedDestinations() {
    for (const char* account : {"A1", "A2"}) {
      for (int i = 0; i < files; ++i) {
        const std::string content = std::string(account) == "A2"
                                        ? a2_content(i)
                                        : "ZozirDB = { from = \"A1\", n = " + std::to_string(i) + " }\n";
        zipped.push_back(backup_zip::account_file(account, name(i), content));
      }
    }
    backup(zipped);
    for (int i = 0; i < files; i += 2) write_file(dest(i), "ZozirDB = { here = " + std::to_string(i) + " }\n");
  }

  // How many destinations hold A2's bytes now.
  int a2_written() const {
    int n = 0;
    for (int i = 0; i < files; ++i) n += fs::is_regular_file(dest(i)) && read_file(dest(i)) == a2_content(i);
    return n;
  }
};

}  // namespace restore_fixture
