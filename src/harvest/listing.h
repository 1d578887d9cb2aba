#pragma once

// One level of a folder, the way every harvest listing reads it: a folder that cannot be listed
// gives nothing, and the listing stops quietly where the system fails partway.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace harvest {

// The entries in the order the system lists them.
std::vector<std::filesystem::path> list_folder(const std::filesystem::path& folder);

// The entries with their file names (the system's bytes), sorted by those bytes.
std::vector<std::pair<std::string, std::filesystem::path>> list_by_name(const std::filesystem::path& folder);

}  // namespace harvest
