#pragma once

// What every zip entry the program writes shares: deflate level 6, the time 1980-01-01 00:00:00
// and the mode 0644 (not part of the module's interface).

#include <zip.h>

#include <expected>
#include <string>

namespace archive::detail {

inline constexpr int deflate_level = 6;

// Adds `source` as the entry `name` with those attributes; on failure gives libzip's text and
// frees the source when the archive did not take it.
std::expected<void, std::string> add_entry(zip_t* archive, const std::string& name, zip_source_t* source);

}  // namespace archive::detail
