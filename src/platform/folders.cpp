#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "util/utf8.h"

namespace platform {
namespace {

std::optional<fs::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path temp_base() {
  if (auto tmp = absolute_variable("TMPDIR")) return *tmp;
  return "/tmp";
}

// Ours alone: a real folder (not a link), owned by us, with no access for group or others.
bool is_private_folder(const fs::path& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<fs::path> user_profile() {
  if (auto home = absolute_variable("HOME")) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
  return fs::path(entry.pw_dir);
}

std::optional<fs::path> local_app_data() {
  if (auto data = absolute_variable("XDG_DATA_HOME")) return data;
  if (auto home = user_profile()) return *home / ".local" / "share";
  return std::nullopt;
}

fs::path private_temp_folder() {
  const fs::path base = temp_base();
  // The same folder at every call and every start, so that settings and journals are found
  // again: the first of the usual name and nine numbered ones that is, or can be made, ours.
  const std::string usual = "RevodizUriveZizivar-" + std::to_string(geteuid());
  for (int n = 0; n <= 9; ++n) {
    const fs::path mine = base / (n == 0 ? usual : usual + "-" + std::to_string(n));
    if (mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) {
      if (is_private_folder(mine)) return mine;
    }
  }
  // Every such name is taken: a fresh folder that nobody else can have prepared, made once per
  // process (per temporary base) so that the commands of this run at least share it.
  static std::mutex guard;
  static std::map<fs::path, fs::path> made;
  std::lock_guard lock(guard);
  if (auto found = made.find(base); found != made.end()) return found->second;
  std::string pattern = (base / "RevodizUriveZizivar-XXXXXX").string();
  // Nothing private can be made: a path below /dev/null makes every later write fail instead of
  // landing in a folder someone else controls.
  const fs::path fresh =
      mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path("/dev/null/RevodizUriveZizivar");
  made.emplace(base, fresh);
  return fresh;
}

fs::path documents_folder() {
  if (auto home = user_profile()) return *home / "Documents";
  return private_temp_folder() / "Documents";
}

std::vector<fs::path> onedrive_variables() {
  std::vector<fs::path> out;
  for (const char* name : {"OneDrive", "OneDriveConsumer"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && utf8::is_valid(value)) out.emplace_back(value);
  }
  return out;
}

}  // namespace platform
