/*
 * Builds ArchiveError values through one constructor per kind and turns them into the sentence
 * shown to the user. Each text-carrying kind is placed into its msg template, while the io and
 * file kinds take their wording from the carried FileError.
 */
#include "archive/errors.h"

#include <fmt/format.h>

#include "archive/messages.h"
#include "fsx/fsx.h"

namespace archive {

std::string error_text(const ArchiveError& e) {
  switch (e.kind) {
    case ArchiveError::Kind::unreadable: return fmt::format(msg::zip_unreadable, e.text);
    case ArchiveError::Kind::unsafe_path: return fmt::format(msg::zip_unsafe_path, e.text);
    case ArchiveError::Kind::unexpected_folder: return fmt::format(msg::zip_unexpected_folder, e.text);
    case ArchiveError::Kind::type_not_allowed: return fmt::format(msg::zip_type_not_allowed, e.text);
    case ArchiveError::Kind::too_large: return msg::zip_too_large;
    // io shows the file error's own text alone, while file is worded through fsx::file_failure.
    case ArchiveError::Kind::io: return e.file.text;
    case ArchiveError::Kind::build_check: return fmt::format(msg::build_check, e.text);
    case ArchiveError::Kind::file: return fsx::file_failure(e.file).text;
  }
  // Reached only for a kind value outside the enumerators; the carried text is returned as is.
  return e.text;
}

Error as_error(const ArchiveError& e) { return Error{error_text(e)}; }

ArchiveError zip_unreadable(std::string reader_text) {
  return ArchiveError{ArchiveError::Kind::unreadable, std::move(reader_text)};
}
ArchiveError zip_unsafe_path(std::string name) { return ArchiveError{ArchiveError::Kind::unsafe_path, std::move(name)}; }
ArchiveError zip_unexpected_folder(std::string name) {
  return ArchiveError{ArchiveError::Kind::unexpected_folder, std::move(name)};
}
ArchiveError zip_type_not_allowed(std::string name) {
  return ArchiveError{ArchiveError::Kind::type_not_allowed, std::move(name)};
}
ArchiveError zip_too_large() { return ArchiveError{ArchiveError::Kind::too_large, {}}; }
ArchiveError zip_io(fsx::FileError e) { return ArchiveError{ArchiveError::Kind::io, {}, std::move(e)}; }
ArchiveError build_check(std::string what) { return ArchiveError{ArchiveError::Kind::build_check, std::move(what)}; }
ArchiveError file_failure(fsx::FileError e) { return ArchiveError{ArchiveError::Kind::file, {}, std::move(e)}; }

// Gives the same wording as a build_check ArchiveError, for callers that need a plain Error.
Error failed_check(std::string what) { return as_error(build_check(std::move(what))); }

}  // namespace archive
