#pragma once

// The two error values of the install road and their one-line texts.

#include <string>

#include "fsx/file_error.h"

namespace install {

struct ZipError {
  enum class Kind { unreadable, unsafe_path, unexpected_folder, type_not_allowed, too_large, io };
  Kind kind;
  // The carried text: the reader's error, the offending entry name, or the file error's text.
  std::string text;
  fsx::FileError file{};  // for io
};

struct InstallError {
  enum class Kind { game_running, download_mismatch, build_check, zip, file, message };
  Kind kind;
  std::string text;  // what the variant carries (names, what differs, the check, the message)
  ZipError zip{};
  fsx::FileError file{};
};

std::string zip_error_text(const ZipError& e);
std::string install_error_text(const InstallError& e);

InstallError game_running(std::string names_joined);
InstallError download_mismatch(std::string what);
InstallError build_check(std::string what);
InstallError from_zip(ZipError e);
InstallError from_file(fsx::FileError e);
InstallError message(std::string text);

ZipError zip_unreadable(std::string reader_text);
ZipError zip_unsafe_path(std::string name);
ZipError zip_unexpected_folder(std::string name);
ZipError zip_type_not_allowed(std::string name);
ZipError zip_too_large();
ZipError zip_io(fsx::FileError e);

}  // namespace install
