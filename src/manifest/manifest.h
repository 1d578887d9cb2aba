#pragma once

// The signed release manifest: its records, how the payload is read, and the rules a manifest
// and a pack must pass before anything is downloaded. Pure functions; nothing here touches a file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manifest {

struct FileEntry {
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};

struct PackEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string notes;
  std::string folder;
  FileEntry file;
  std::optional<std::string> manager_min;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::string channel;
  std::string version;
  std::string date;
  std::string notes;
  FileEntry file;
  std::vector<std::string> folders;
  std::optional<std::uint32_t> interface_version;  // JSON key "interface"
  std::optional<std::string> manager_min;
  std::vector<PackEntry> packs;
};

}  // namespace manifest
