#include "support/spawned_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

namespace testing_support {

SpawnedProcess::SpawnedProcess(const std::filesystem::path& program, const std::string& argv0,
                               const std::vector<std::string>& environment) {
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::string seconds = "300";
  std::vector<char*> argv = {const_cast<char*>(argv0.c_str()), seconds.data(), nullptr};
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // posix_spawn returns once the new program runs, so /proc already shows its argv[0].
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + program.string());
  }
}

SpawnedProcess::~SpawnedProcess() { stop(); }

void SpawnedProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace testing_support
