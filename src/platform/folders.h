#pragma once

// The user's folders: local application data, the profile, Documents, OneDrive, and a
// temporary folder that belongs to this user alone.

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// $XDG_DATA_HOME, else <home>/.local/share; nothing when neither gives an absolute path.
std::optional<fs::path> local_app_data();

// $HOME, else the home folder of the password entry; nothing when neither is an absolute path.
std::optional<fs::path> user_profile();

// A temporary folder private to this user: "<tmp>/RevodizUriveZizivar-<uid>", created 0700.
// When that name is taken by anything that is not our own 0700 folder (another user could have
// planted it, or files inside it), the first of "-<uid>-1" … "-<uid>-9" that is or can be made
// ours; when all are taken, a fresh private folder made once per process. Never fails.
fs::path private_temp_folder();

// "Documents" inside the profile, or inside the private temporary folder without a profile.
fs::path documents_folder();

// The values of the variables "OneDrive" and "OneDriveConsumer", in this order, each only when
// it is set and valid UTF-8 (an empty value counts).
std::vector<fs::path> onedrive_variables();

}  // namespace platform
