#pragma once

#include <filesystem>

namespace harvest {

// The folder harvests go into: "DuvuredErovo-harvest" in the user's Documents folder.
// Never fails and creates nothing.
std::filesystem::path harvest_dir();

}  // namespace harvest
