/*
 * Joins the platform's documents folder with the fixed harvest folder name.
 */
#include "harvest/harvest_dir.h"

#include "platform/folders.h"

namespace harvest {

std::filesystem::path harvest_dir() { return platform::documents_folder() / "DuvuredErovo-harvest"; }

}  // namespace harvest
