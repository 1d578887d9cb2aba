#pragma once

// The running processes, read afresh from /proc on every call.

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Process {
  int pid = 0;
  // The program's file name as the player knows it: for a Wine process the last piece of its
  // Windows argv[0] ("Wow.exe"), for a native one the last piece of argv[0], else its comm.
  std::string name;
  // The executable: a Wine process's Windows path mapped through its Wine prefix and resolved as
  // far as it exists (so it compares with folders given through links such as dosdevices/c:),
  // or the Windows text when it cannot be mapped; a native process's /proc/<pid>/exe. Nothing
  // when unreadable (another user's process).
  std::optional<std::string> exe;
};

// Processes that end while being read are left out.
std::vector<Process> list_processes();

}  // namespace platform
