#pragma once

// Small helpers shared by the fuzz programs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzz {

namespace fs = std::filesystem;

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A private folder for readers that take a path, made on first use under the temporary folder.
// The fuzzer ends the process without running exit handlers, so scripts/fuzz points TMPDIR into
// the build folder and clears it instead.
const fs::path& scratch_dir();

// Replaces the file's contents with exactly these bytes; aborts if it cannot, since a fuzz run
// that silently reads a stale file tests nothing.
void put_file(const fs::path& file, std::string_view bytes);

// Aborts with the message when a property the readers promise does not hold, so the fuzzer keeps
// the input as a finding.
void require(bool ok, const char* what);

}  // namespace fuzz
