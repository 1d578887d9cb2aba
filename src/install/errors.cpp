/*
 * Builds the install error values and turns them into the one-line texts a user sees. Each Kind
 * picks a fmt template from install::msg and fills it with the carried text. A zip failure goes
 * through zip_error_text, and a file failure shows the file error's own text: wrapped in a
 * sentence for InstallError::file, bare for ZipError::io. The constructors fill only the field
 * their Kind reads and leave the others defaulted.
 */
#include "install/errors.h"

#include <fmt/format.h>

#include "install/messages.h"

namespace install {

std::string zip_error_text(const ZipError& e) {
  switch (e.kind) {
    case ZipError::Kind::unreadable: return fmt::format(msg::zip_unreadable, e.text);
    case ZipError::Kind::unsafe_path: return fmt::format(msg::zip_unsafe_path, e.text);
    case ZipError::Kind::unexpected_folder: return fmt::format(msg::zip_unexpected_folder, e.text);
    case ZipError::Kind::type_not_allowed: return fmt::format(msg::zip_type_not_allowed, e.text);
    // too_large carries no text, so its sentence is fixed.
    case ZipError::Kind::too_large: return msg::zip_too_large;
    case ZipError::Kind::io: return e.file.text;
  }
  // Reached only for a kind value outside the listed cases; the carried text is then shown
  // unchanged.
  return e.text;
}

std::string install_error_text(const InstallError& e) {
  switch (e.kind) {
    case InstallError::Kind::game_running: return fmt::format(msg::game_running, e.text);
    case InstallError::Kind::download_mismatch: return fmt::format(msg::download_mismatch, e.text);
    case InstallError::Kind::build_check: return fmt::format(msg::build_check, e.text);
    case InstallError::Kind::zip: return zip_error_text(e.zip);
    case InstallError::Kind::file: return fmt::format(msg::file_error, e.file.text);
    // A message is already a whole sentence and is shown as it is.
    case InstallError::Kind::message: return e.text;
  }
  return e.text;
}

InstallError game_running(std::string names_joined) {
  return InstallError{InstallError::Kind::game_running, std::move(names_joined)};
}
InstallError download_mismatch(std::string what) {
  return InstallError{InstallError::Kind::download_mismatch, std::move(what)};
}
InstallError build_check(std::string what) { return InstallError{InstallError::Kind::build_check, std::move(what)}; }
// The text stays empty because the wrapped ZipError holds all that is shown.
InstallError from_zip(ZipError e) { return InstallError{InstallError::Kind::zip, {}, std::move(e)}; }
InstallError from_file(fsx::FileError e) { return InstallError{InstallError::Kind::file, {}, {}, std::move(e)}; }
InstallError message(std::string text) { return InstallError{InstallError::Kind::message, std::move(text)}; }

ZipError zip_unreadable(std::string reader_text) { return ZipError{ZipError::Kind::unreadable, std::move(reader_text)}; }
ZipError zip_unsafe_path(std::string name) { return ZipError{ZipError::Kind::unsafe_path, std::move(name)}; }
ZipError zip_unexpected_folder(std::string name) {
  return ZipError{ZipError::Kind::unexpected_folder, std::move(name)};
}
ZipError zip_type_not_allowed(std::string name) { return ZipError{ZipError::Kind::type_not_allowed, std::move(name)}; }
ZipError zip_too_large() { return ZipError{ZipError::Kind::too_large, {}}; }
ZipError zip_io(fsx::FileError e) { return ZipError{ZipError::Kind::io, {}, std::move(e)}; }

}  // namespace install
