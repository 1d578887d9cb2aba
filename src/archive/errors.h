#pragma once

// The archive module's one error value: why an archive was refused or a build failed a check.

#include <string>

#include "fsx/file_error.h"
#include "util/error.h"

namespace archive {

struct ArchiveError {
  enum class Kind { unreadable, unsafe_path, unexpected_folder, type_not_allowed, too_large, io, build_check, file };
  Kind kind;
  // The carried text: the reader's error, the offending entry name or the failed check.
  std::string text;
  fsx::FileError file{};  // for io (shown alone) and file (shown as a file error)
};

// The sentence the user is shown.
std::string error_text(const ArchiveError& e);
Error as_error(const ArchiveError& e);

ArchiveError zip_unreadable(std::string reader_text);
ArchiveError zip_unsafe_path(std::string name);
ArchiveError zip_unexpected_folder(std::string name);
ArchiveError zip_type_not_allowed(std::string name);
ArchiveError zip_too_large();
ArchiveError zip_io(fsx::FileError e);
ArchiveError build_check(std::string what);
ArchiveError file_failure(fsx::FileError e);

// "the build failed a check: {what}": a check of installed or backed-up files against what they
// should be, wherever it is made.
Error failed_check(std::string what);

}  // namespace archive
