#pragma once

// Files below one folder (the game's WTF folder), named by their "/"-separated parts below it.
// The folder itself is opened by its path, links followed (players may link it elsewhere); every
// part below it is walked one at a time from the open folder with `openat`, never following a link,
// so a link put on the way, even between a check and the call, makes the call fail instead of
// leading it elsewhere. No folder stays open between calls.
//
// A link met on the way, or at the file itself, fails with the code `errno_link` (see
// `met_link`); a plain file where a folder should be keeps its own "Not a directory".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsx/file_error.h"

namespace fsx {

namespace fs = std::filesystem;

// The parts of `below` when each is a name the system takes as one component (not empty, not "."
// or "..", no NUL); `below` is cut at every "/". Nothing otherwise.
std::optional<std::vector<std::string>> below_parts(std::string_view below);

// True when the failure came from a link on the way to a file or at the file itself.
bool met_link(const FileError& e);

// How a file below the folder is found.
struct Below {
  fs::path root;                   // the folder, opened by path
  std::vector<std::string> parts;  // the plain names below it; the last names the file
  fs::path shown() const;          // root joined with the parts: the path error texts give
};

// The file `below` names below `root`; nothing when a part is no plain name.
std::optional<Below> below(const fs::path& root, std::string_view below);

// A regular file's bytes, or nothing when there is no regular file at the place (missing, a
// folder, a FIFO or a device: none is opened); larger than `cap` bytes fails.
std::expected<std::optional<std::string>, FileError> read_below(const Below& file, std::uint64_t cap);

// A regular file's SHA-256 (64 lower-case hex digits), or nothing as for `read_below`.
std::expected<std::optional<std::string>, FileError> sha256_below(const Below& file);

// Removes the file when it is a regular file; a missing one, or anything else at its place, is
// left as it is and is no error, but a link at the file fails as one met on the way.
std::expected<void, FileError> remove_file_below(const Below& file);

// A new regular file written beside the target ("<stem>.zvt-restore-tmp"), not yet renamed.
struct StagedFile {
  Below target;
  std::string sibling;  // the staged file's name, in the target's folder
};

// The staged file's name beside a target named `name`: its extension replaced by
// "zvt-restore-tmp". Targets that differ only in their extension share it, so one batch stages at
// most one of them.
std::string restore_sibling_name(std::string_view name);

// The staged file of `file`, as a file below the same folder.
Below restore_sibling(const Below& file);

// Removes what lies at the staged name of `target` when it is a regular file or a link (the link
// itself, never what it leads to): the name is the program's own, whatever a killed run or anyone
// else left there. A missing one, a folder, a FIFO or a device is left as it is and is no error;
// a link on the way fails as everywhere below the folder.
std::expected<void, FileError> remove_staged_leftover(const Below& target);

// The first half of a restore's write, which only ever writes below the WTF folder: `file.root`
// must be a folder named WTF (letters in any case), else "restore writes only go inside WTF". A
// missing WTF folder is made (its parent, the game folder, must exist) and so are the missing
// folders on the way; a leftover staged file, or a link, at the staged name is removed and the
// staged file made anew and written, not yet flushed. Anything else at the staged name (a folder,
// a FIFO) fails the write with the system's text.
std::expected<StagedFile, FileError> stage_restore(const Below& file, std::string_view bytes);

// The second half, once `flush_file_system` has run after the staging: the rename into place,
// within the folder's own handle.
std::expected<void, FileError> commit_staged(const StagedFile& staged);

// Removes a staged file that will not be renamed, as `remove_staged_leftover`; a missing one is
// fine.
void discard_staged(const StagedFile& staged);

}  // namespace fsx
