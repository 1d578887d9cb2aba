#pragma once

// A real running process for the game-running tests: a copy of /bin/sleep started under a
// chosen argv[0] (and environment), stopped by its own pid when the object goes away.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class SpawnedProcess {
 public:
  // Copies /bin/sleep to `program` (creating its folders) and starts it with `argv0` and the
  // given "NAME=value" environment; throws when it cannot start.
  SpawnedProcess(const std::filesystem::path& program, const std::string& argv0,
                 const std::vector<std::string>& environment = {});
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Kills and reaps it now.
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
