#pragma once

// File-safety helpers. Every writer of the program goes through these, so that one rule holds:
// only the settings restore writes inside the game's WTF folder, through the staged writes of
// "fsx/below.h", and it writes nowhere else.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsx/file_error.h"
#include "util/error.h"

namespace fsx {

namespace fs = std::filesystem;

// The system's error with the path it concerns in its text: "No such file or directory (/a/b)".
FileError path_error(int errno_value, const fs::path& path);
FileError path_error(std::error_code code, const fs::path& path);

// True when a normal component of the path equals "WTF", ASCII letters folded.
bool is_in_wtf(const fs::path& path);

// The same rule for a path in a folder of the program's own (its data folder; for the add-on side
// the folder holding the game folder): only the components below `own_folder` count, since the
// folders above it (a home folder named "wtf") are no game settings folder. A path that is not
// below it, or climbs out of it with "..", is judged whole; an empty `own_folder` judges every
// path whole.
bool is_in_wtf(const fs::path& path, const fs::path& own_folder);

// The folder to pass as `own_folder` for every write on the add-on side (swaps, their recovery,
// rollbacks, packs, unpacking into the staging folders): the AddOns folder's third parent, the
// folder holding the game folder. Its own path is a player's (a home folder named "wtf"), while an
// AddOns folder set up inside a WTF folder is refused. Empty (the whole path judged) when the
// AddOns path has no third parent.
fs::path addons_rule_folder(const fs::path& addons);

// Fails with "refusing to write inside a WTF folder: {}" for a path inside WTF.
std::expected<void, FileError> refuse_wtf(const fs::path& path);
std::expected<void, FileError> refuse_wtf(const fs::path& path, const fs::path& own_folder);

// The writers below take the folder of the program's own that they write in as `own_folder`,
// judged as `is_in_wtf` says; without it (the settings backup and harvest folders) the whole path
// is judged.

// Replaces the target whole: temporary sibling "<stem>.zvt-tmp", write, flush, rename, sync the
// folder. Writers of one target within the process are serialised. Refuses targets inside WTF.
std::expected<void, FileError> write_atomic(const fs::path& target, std::string_view bytes,
                                            const fs::path& own_folder = {});

// Creates the folder and its missing parents; an existing folder is no error. Refuses WTF.
std::expected<void, FileError> make_dirs(const fs::path& folder, const fs::path& own_folder = {});

// Removes a folder tree without following links (a link met, the path itself included, is
// removed as a link), whatever its depth; a missing path is success; a path naming a file fails.
// Refuses WTF.
std::expected<void, FileError> remove_tree(const fs::path& path, const fs::path& own_folder = {});

// One rename; an existing non-empty destination folder makes it fail. Refuses either path inside
// WTF, the source tested first.
std::expected<void, FileError> move_path(const fs::path& source, const fs::path& destination,
                                         const fs::path& own_folder = {});

// Streams the source (a regular file, links followed) into the destination (created or truncated,
// never through a link; parents created) and flushes it to the disk. Refuses a destination in WTF.
std::expected<void, FileError> copy_file(const fs::path& source, const fs::path& destination,
                                         const fs::path& own_folder = {});

// `copy_file` of the file at `relative` below `root` (a path `list_tree` of the root gives): the
// folders on the way are opened one at a time from the root, never through a link, so a path too
// long for one call copies all the same.
std::expected<void, FileError> copy_file_below(const fs::path& root, std::string_view relative,
                                               const fs::path& destination, const fs::path& own_folder = {});

// Copies every file `list_tree` gives, in its order, stopping at the first failure; returns how
// many. A missing source copies nothing and creates nothing. Both trees are walked through folder
// handles (no path of the destination is followed through a link below the destination itself),
// so trees deeper than the system's path limit copy too.
std::expected<std::uint64_t, FileError> copy_tree(const fs::path& source, const fs::path& destination,
                                                  const fs::path& own_folder = {});

// A regular file `list_tree` meets: the folder it lies in, relative to the root and "/"-separated
// (empty at the root), and its name. Both views last only for the call of the test.
struct TreeFile {
  std::string_view folder;
  std::string_view name;
};

// Which files a listing keeps; an empty test keeps every one.
using TreeTest = std::function<bool(const TreeFile&)>;

// Relative paths ("/"-separated) of the regular files below the root that `keep` accepts, sorted
// by components (byte order). Links, FIFOs, sockets and devices are neither listed, tested nor
// entered. A missing root is empty. Trees of any depth are walked in full, with one folder open at
// a time, and only a kept file's path is made; the paths given may be longer than the system
// accepts in one call (`copy_file_below` copies them).
std::expected<std::vector<std::string>, FileError> list_tree(const fs::path& root, const TreeTest& keep = {});

// Whether a reader follows a link at the path it is given.
enum class Links { follow, refuse };

// Reads a regular file whole; fails when it is larger than `cap` bytes, and with `Links::refuse`
// when the path is a link.
std::expected<std::string, FileError> read_file(const fs::path& file, std::uint64_t cap,
                                                Links links = Links::follow);

// SHA-256 of a regular file as 64 lower-case hex digits, read in 64 KiB pieces.
std::expected<std::string, FileError> sha256_file(const fs::path& file);
std::string sha256_hex(std::string_view bytes);
// Two lower-case hex digits per byte, high digit first.
std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);

// "file error: {text}": how a file-system failure is shown wherever it ends an operation.
Error file_failure(const FileError& e);

// The temporary sibling of a target: its extension replaced by `extension` (or added). The
// extension follows the last dot of the name unless that dot is its first character.
fs::path temp_sibling(const fs::path& target, std::string_view extension);

// Whether `folder` is `outer` or lies below it once the links of both are resolved (a folder not
// made yet counts where its nearest existing parent leads). The text of an output folder cannot
// show that a link in it leads into the game folder.
bool lies_inside_resolved(const fs::path& folder, const fs::path& outer);

}  // namespace fsx
