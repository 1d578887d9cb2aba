#pragma once

// Where a journal's swap took place, read from its staging path alone: the journal is only
// trusted to name guide folders and one staging folder inside an Interface/AddOns folder.

#include <filesystem>
#include <optional>

#include "swap/journal.h"

namespace swap {

namespace fs = std::filesystem;

struct SwapPlace {
  fs::path addons;
  fs::path staging;
};

enum class MustExist { no, yes };

// The AddOns folder and the staging folder of a journal, or nothing when a name is not a guide
// folder, the staging path is not "<…>/Interface/AddOns/<staging root>/<plain name>", or (with
// MustExist::yes) the AddOns folder or the staging folder is not there.
std::optional<SwapPlace> swap_place(const Journal& journal, MustExist must_exist);

}  // namespace swap
