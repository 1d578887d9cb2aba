#pragma once

// Writes made many at a time with one flush of the whole file system instead of one per file and
// folder: every file is written unflushed, the file system is flushed once, and only then are the
// staged files renamed into place and the renames flushed together. A crash still leaves every
// target whole, old or new, as with `write_atomic`. The restore's own staged files below WTF are
// written and renamed through "fsx/below.h".

#include <expected>
#include <filesystem>
#include <string_view>

#include "fsx/file_error.h"

namespace fsx {

namespace fs = std::filesystem;

// Creates or truncates a file (never through a link; parents created) and writes it without
// flushing; for files that a later `flush_file_system` makes durable together. It applies no WTF
// rule: it writes the copies that a restore keeps in its own record folder, whose paths below
// that folder are the paths below WTF (a character may be named "Wtf"), so callers build its
// target only inside such a folder.
std::expected<void, FileError> write_unflushed(const fs::path& target, std::string_view bytes);

// Flushes every written file and folder change of the file system that holds `path`.
std::expected<void, FileError> flush_file_system(const fs::path& path);

}  // namespace fsx
