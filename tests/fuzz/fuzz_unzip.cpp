// The build unpacker on raw archive bytes: whatever the archive says about its names, sizes and
// links, nothing is written outside the destination, every path it reports lies inside one of the
// allowed top folders, and what it wrote is plain folders and files.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "archive/unzip.h"
#include "fuzz_support.h"
#include "paths/folders.h"

namespace fs = std::filesystem;

namespace {

bool is_allowed_top(const fs::path& part) {
  return std::ranges::find(paths::addon_folders, part.string()) != paths::addon_folders.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = fuzz::scratch_dir();
  const auto archive = dir / "build.zip";
  const auto out = dir / "out";
  fuzz::put_file(archive, fuzz::as_text(data, size));
  std::error_code ec;
  fs::remove_all(out, ec);

  const auto written = archive::unzip_build(archive, out, paths::addon_folders, out);
  if (written) {
    for (const auto& relative : *written) {
      fuzz::require(relative.is_relative() && !relative.empty(), "written paths are relative");
      fuzz::require(is_allowed_top(*relative.begin()), "written paths lie in an allowed top folder");
      fuzz::require(std::ranges::none_of(relative, [](const fs::path& p) { return p == ".." || p == "."; }),
                    "written paths have no dot parts");
      fuzz::require(fs::is_regular_file(fs::symlink_status(out / relative)), "every written path is a file");
    }
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = entry.path().filename();
    fuzz::require(name == "build.zip" || name == "out", "nothing is written beside the destination");
  }
  if (fs::exists(out)) {
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      const auto status = entry.symlink_status();
      fuzz::require(fs::is_directory(status) || fs::is_regular_file(status), "only folders and files are made");
      const auto relative = entry.path().lexically_relative(out);
      fuzz::require(is_allowed_top(*relative.begin()), "what was made lies in an allowed top folder");
    }
  }
  fs::remove_all(out, ec);
  return 0;
}
