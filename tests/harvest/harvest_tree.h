#pragma once

// A game install laid out as the game lays it out, with a harvest folder beside it, and helpers
// for times in a chosen zone.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>

#include "harvest/times.h"
#include "support/temp_dir.h"

namespace harvest_test {

namespace fs = std::filesystem;
using harvest::TimePoint;

// Sets the time zone for the guard's lifetime.
class Zone {
 public:
  explicit Zone(const char* tz) : env_("TZ", tz) { tzset(); }

 private:
  // Members go in reverse order: the variable is put back first, then read again.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;
  testing_support::EnvGuard env_;
};

// A local wall-clock time in the current zone (must exist once).
inline TimePoint local(int y, int mo, int d, int h, int mi, int s) {
  return *harvest::local_instant(harvest::CivilTime{y, mo, d, h, mi, s});
}

inline void set_mtime(const fs::path& file, TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

struct GameLayout {
  testing_support::TempDir tmp;
  fs::path install = tmp / "World of Warcraft";
  fs::path game = install / "_forever_";
  fs::path addons = game / "Interface" / "AddOns";
  fs::path wtf = game / "WTF";
  fs::path harvest = tmp / "Documents" / "DuvuredErovo-harvest";

  GameLayout() { fs::create_directories(addons); }

  fs::path account_sv(std::string_view account = "ACC") const {
    return wtf / "Account" / std::string(account) / "SavedVariables";
  }
  fs::path character_sv(std::string_view realm, std::string_view character, std::string_view account = "ACC") const {
    return wtf / "Account" / std::string(account) / std::string(realm) / std::string(character) / "SavedVariables";
  }
  void put(const fs::path& file, std::string_view bytes) const { testing_support::write_file(file, bytes); }
};

}  // namespace harvest_test
