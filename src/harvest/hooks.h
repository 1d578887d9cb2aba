#pragma once

// A seam of harvest_and_compare that tests turn: a call once the harvest is collected and zipped,
// before the comparison and its summary.

#include <filesystem>
#include <functional>

namespace harvest {

// Called with the new stamp folder. A no-op in the program; tests end the process there, or put
// something in the way of a file still to be written, to prove that a harvest stopped before its
// summary moves nothing on for the next one. An empty hook restores the no-op.
using CollectedHook = std::function<void(const std::filesystem::path& stamp_folder)>;
void set_collected_hook(CollectedHook hook);
void harvest_collected(const std::filesystem::path& stamp_folder);

}  // namespace harvest
