#pragma once

// The one engine behind the guide's folder swap and the pack's: journalled renames, each
// announced in a journal before it is made and recorded after it, with a crash point after every
// rename and journal write; and how a recovery looks at what a journal names.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "fsx/file_error.h"
#include "util/error.h"

namespace swap {

namespace fs = std::filesystem;

// A journal is a few hundred bytes; anything far larger is not ours.
inline constexpr std::uint64_t journal_cap = 1 << 20;

// Anything at all stands at the path, a dangling link included.
bool something_at(const fs::path& p);

// A folder stands at the path itself, not a link to one.
bool is_real_folder(const fs::path& p);

// A file-system step of a swap: its failure shown as a file error.
std::expected<void, Error> file_step(std::expected<void, fsx::FileError> r);

// Writes the journal as it now stands.
using WriteJournal = std::function<std::expected<void, Error>()>;

// Writes the journal, then passes the crash point named `point`.
std::expected<void, Error> record(const WriteJournal& write, std::string_view point);

// The crash points of one rename: after it is announced, made, and recorded.
struct MovePoints {
  std::string_view moving;
  std::string_view rename;
  std::string_view moved;
};

// One journalled rename: `announce` writes the journal with the move under way, the rename is
// made and flushed in both folders, then `settle` writes it as done. Both paths lie in the AddOns
// folder `addons`.
std::expected<void, Error> journalled_move(const fs::path& from, const fs::path& to, const fs::path& addons,
                                           const WriteJournal& announce, const WriteJournal& settle,
                                           const MovePoints& points);

}  // namespace swap
