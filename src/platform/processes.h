#pragma once

// The running processes, read afresh from /proc on every walk.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Every read a walk makes of /proc goes through here, so a test can stage processes and count what
// each one cost.
class ProcReader {
 public:
  // Told all the bytes read so far after each piece; true once they hold all that is wanted.
  using Enough = std::function<bool(std::string_view)>;

  virtual ~ProcReader() = default;
  // The process folders of /proc (their names, the pids), in the order found.
  virtual std::vector<std::string> pids() = 0;
  // The bytes of /proc/<pid>/<file>, read in pieces of 4,096 bytes until the end, until at least
  // `cap` bytes are read, or until `enough` (when given) says so after a piece. Nothing when the
  // file cannot be opened.
  virtual std::optional<std::string> read(const std::string& pid, std::string_view file, std::size_t cap,
                                          const Enough& enough) = 0;
  // The target of the link /proc/<pid>/<file>; nothing when it cannot be read.
  virtual std::optional<std::string> read_link(const std::string& pid, std::string_view file) = 0;
};

// The real /proc.
ProcReader& proc_reader();

class ListedProcess;

// Calls `visit` once for each running process. Processes that end while being read are left out.
void for_each_process(const std::function<void(ListedProcess&)>& visit, ProcReader& reader = proc_reader());

// One running process met by a walk. Its name is read as the walk passes; its executable only
// when asked, since that takes more reads.
class ListedProcess {
 public:
  int pid() const;
  // The program's file name as the player knows it: for a Wine process the last piece of its
  // Windows argv[0] ("Wow.exe"), for a native one the last piece of argv[0], else its comm.
  const std::string& name() const { return name_; }
  // The executable: a Wine process's Windows path mapped through its Wine prefix and resolved as
  // far as it exists (so it compares with folders given through links such as dosdevices/c:),
  // or the Windows text when it cannot be mapped; a native process's /proc/<pid>/exe. Nothing
  // when unreadable (another user's process). Read on the first call, kept for later ones.
  const std::optional<std::string>& exe();

 private:
  struct Walk;
  friend void for_each_process(const std::function<void(ListedProcess&)>& visit, ProcReader& reader);
  ListedProcess(Walk& walk, std::string pid, std::string argv0, std::string name);

  Walk* walk_;
  std::string pid_;
  std::string argv0_;
  std::string name_;
  bool exe_read_ = false;
  std::optional<std::string> exe_;
};

}  // namespace platform
