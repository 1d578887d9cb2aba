/*
 * Gives the fuzz programs a scratch folder made once per process, a writer that replaces a file's
 * bytes, and a property check; each failure prints one line to stderr and aborts the run.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

namespace {

fs::path make_scratch() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "zvt-fuzz-XXXXXX").string();
  // mkdtemp fills the XXXXXX in place, so the pattern becomes the new folder's path; a failed
  // temp-folder lookup aborts before mkdtemp is called.
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    std::perror("zvt fuzz: cannot make a scratch folder");
    std::abort();
  }
  return pattern;
}

}  // namespace

const fs::path& scratch_dir() {
  static const fs::path dir = make_scratch();
  return dir;
}

void put_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "zvt fuzz: cannot write %s\n", file.c_str());
    std::abort();
  }
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "zvt fuzz: property broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
