#pragma once

// A seam of the walk below the WTF folder that tests turn: a call right after each folder on the
// way has been opened, before its handle is looked at.

#include <filesystem>
#include <functional>

namespace fsx {

// Called with the path of the entry just opened (whether or not the open succeeded). A no-op in
// the program; tests change the entry there, to prove that what the walk decides comes from the
// handle it opened and not from a second look by name. An empty hook restores the no-op.
using FolderOpenedHook = std::function<void(const std::filesystem::path& shown)>;
void set_folder_opened_hook(FolderOpenedHook hook);
void folder_opened(const std::filesystem::path& shown);

}  // namespace fsx
