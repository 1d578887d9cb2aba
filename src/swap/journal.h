#pragma once

// The record of one folder swap, kept in journal.json in the data folder while the swap runs.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace swap {

namespace fs = std::filesystem;

inline constexpr char journal_file_name[] = "journal.json";

// A rename announced before it is made: a crash between the rename and the journal write after it
// would otherwise leave a move that the recovery does not know of. The recovery looks on the disk
// to tell whether it happened.
struct PendingMove {
  enum class To { old, addons };
  std::string name;
  To to = To::old;
};

struct Journal {
  std::string stamp;
  std::string staging;
  std::vector<std::string> moved_out;
  std::vector<std::string> moved_in;
  bool done = false;
  std::optional<PendingMove> moving;  // "moving": written only while a rename is under way
};

fs::path journal_path(const fs::path& data_dir);

// The file's text: the keys in field order, two-space indent, no line break at the end.
std::string journal_text(const Journal& journal);

// Reads the file's text. The five keys may come in any order and other keys are ignored; a
// missing or repeated key, a value of the wrong type or text after the object makes it unreadable.
std::expected<Journal, Error> read_journal(std::string_view text);

// Replaces journal.json through write_atomic. Fails with "file error: …".
std::expected<void, Error> write_journal(const fs::path& data_dir, const Journal& journal);

}  // namespace swap
