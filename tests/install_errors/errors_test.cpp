/*
 * Checks install_error_text against the full text for each kind of install error. Each case builds
 * its InstallError through one of the constructors in the install namespace.
 */
#include <gtest/gtest.h>

#include "install/errors.h"

namespace {

TEST(InstallErrors, Texts) {
  using namespace install;
  struct Case {
    const char* name;
    InstallError error;
    const char* text;
  };
  // The I/O cases show the difference: a zip I/O error yields only the system text, while a file
  // error gets a "file error: " prefix. The other kinds put their own lead-in before the detail
  // passed to them, and message returns its text unchanged.
  const Case cases[] = {
      {"too_large", from_zip(zip_too_large()), "the zip is too large or has too many files"},
      {"zip_io_has_no_prefix", from_zip(zip_io({std::make_error_code(std::errc::io_error), "Input/output error"})),
       "Input/output error"},
      {"file_has_prefix", from_file({std::make_error_code(std::errc::io_error), "Input/output error"}),
       "file error: Input/output error"},
      {"game_running", game_running("wow.exe"),
       "World of Warcraft is running (wow.exe). Close the game yourself, then try again. The Manager never closes it."},
      {"build_check", build_check("backup file changed: DuvuredErovo/a.lua"),
       "the build failed a check: backup file changed: DuvuredErovo/a.lua"},
      {"mismatch", download_mismatch("size 10 is not 11"), "the download does not match the manifest: size 10 is not 11"},
      {"unsafe", from_zip(zip_unsafe_path("../x")), "unsafe path in the zip: ../x"},
      {"message", message("bad backup id"), "bad backup id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install_error_text(c.error), c.text);
  }
}

}  // namespace
