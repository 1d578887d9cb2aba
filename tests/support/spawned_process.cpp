#include "support/spawned_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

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
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + program.string());
  }
  // posix_spawn returns as soon as the new program replaced the child, which can be before the
  // kernel has laid out its arguments: until then /proc shows an empty command line. Whoever
  // looks at the process must see its argv[0], so wait for it.
  const std::string wanted = argv0 + '\0';
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  for (int attempt = 0; attempt < 10'000; ++attempt) {
    std::ifstream in(cmdline, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.starts_with(wanted)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop();
  throw std::runtime_error("the command line of " + program.string() + " never showed");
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
