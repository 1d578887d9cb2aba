#pragma once

// A process list staged in memory for the walk over /proc, which counts every read it is asked
// for. Header-only: it needs the platform library, which only the suites that include it link.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace testing_support {

struct StagedProcess {
  std::string pid;
  std::optional<std::string> cmdline;  // nothing: the process is gone
  std::optional<std::string> comm;     // as the kernel gives it, with its line feed
  std::optional<std::string> exe;      // the target of the exe link
  std::optional<std::string> environ;
};

class StagedProcReader final : public platform::ProcReader {
 public:
  explicit StagedProcReader(std::vector<StagedProcess> processes) : processes_(std::move(processes)) {}

  std::vector<std::string> pids() override {
    std::vector<std::string> out;
    for (const auto& p : processes_) out.push_back(p.pid);
    return out;
  }

  // Hands out the staged bytes in pieces of 4,096, as the kernel does, and counts the pieces.
  std::optional<std::string> read(const std::string& pid, std::string_view file, std::size_t cap,
                                  const Enough& enough) override {
    ++reads_[pid][std::string(file)];
    const auto* p = find(pid);
    if (p == nullptr) return std::nullopt;
    const std::optional<std::string>* staged = file == "cmdline" ? &p->cmdline
                                               : file == "comm"  ? &p->comm
                                               : file == "environ" ? &p->environ
                                                                   : nullptr;
    if (staged == nullptr || !*staged) return std::nullopt;
    const std::string_view all = **staged;
    std::string out;
    while (out.size() < cap && out.size() < all.size()) {
      out += all.substr(out.size(), 4096);
      ++pieces_[pid];
      if (enough && enough(out)) break;
    }
    return out;
  }

  std::optional<std::string> read_link(const std::string& pid, std::string_view file) override {
    ++reads_[pid][std::string(file)];
    const auto* p = find(pid);
    if (p == nullptr || file != "exe") return std::nullopt;
    return p->exe;
  }

  // The files read for one process, each as often as it was read, by name: "cmdline comm".
  std::string reads_of(const std::string& pid) const {
    std::string out;
    const auto it = reads_.find(pid);
    if (it == reads_.end()) return out;
    for (const auto& [file, count] : it->second) {
      for (int k = 0; k < count; ++k) out += (out.empty() ? "" : " ") + file;
    }
    return out;
  }
  int pieces_of(const std::string& pid) const {
    const auto it = pieces_.find(pid);
    return it == pieces_.end() ? 0 : it->second;
  }

 private:
  const StagedProcess* find(const std::string& pid) const {
    const auto it = std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p.pid == pid; });
    return it == processes_.end() ? nullptr : &*it;
  }

  std::vector<StagedProcess> processes_;
  std::map<std::string, std::map<std::string, int>> reads_;
  std::map<std::string, int> pieces_;
};

}  // namespace testing_support
