#pragma once

// A seam of the restore and the undo that tests turn: a call right after each check that no link
// lies on the way to a destination, before the write that follows it.

#include <functional>
#include <string_view>

namespace settings_backup {

// Called with the destination's dest text. A no-op in the program; tests put a link on the way
// there, to prove that the write then fails instead of following it. An empty hook restores the
// no-op.
using LinkCheckedHook = std::function<void(std::string_view dest_text)>;
void set_link_checked_hook(LinkCheckedHook hook);
void link_checked(std::string_view dest_text);

}  // namespace settings_backup
