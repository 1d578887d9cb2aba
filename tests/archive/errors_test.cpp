/*
 * Pins the exact user-facing texts of the archive error constructors, one case per row, compared
 * after each error has been turned into text. zip_io passes the system text through bare, while
 * file_failure adds "file error: " both on its own and inside a check. A running game gives a
 * fixed sentence naming the process. A failed build check and an unsafe path each get their own
 * lead-in.
 */
#include <gtest/gtest.h>

#include "archive/errors.h"
#include "fsx/fsx.h"
#include "paths/game.h"

namespace {

TEST(ArchiveErrors, Texts) {
  using namespace archive;
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  // A status reporting the game as running under "wow.exe". It is handed to ensure_game_closed
  // through a lambda so the refusal text can be produced with no game present.
  const paths::GameStatus running{true, {"wow.exe"}};
  const Case cases[] = {
      {"too_large", error_text(zip_too_large()), "the zip is too large or has too many files"},
      {"zip_io_has_no_prefix", error_text(zip_io({std::make_error_code(std::errc::io_error), "Input/output error"})),
       "Input/output error"},
      {"file_has_prefix", fsx::file_failure({std::make_error_code(std::errc::io_error), "Input/output error"}).text,
       "file error: Input/output error"},
      {"file_in_a_check_has_prefix",
       error_text(file_failure({std::make_error_code(std::errc::io_error), "Input/output error"})),
       "file error: Input/output error"},
      {"game_running", paths::ensure_game_closed([&] { return running; }).error().text,
       "World of Warcraft is running (wow.exe). Close the game yourself, then try again. The Manager never closes it."},
      {"build_check", failed_check("backup file changed: DuvuredErovo/a.lua").text,
       "the build failed a check: backup file changed: DuvuredErovo/a.lua"},
      {"unsafe", error_text(zip_unsafe_path("../x")), "unsafe path in the zip: ../x"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since every row goes through the same EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
