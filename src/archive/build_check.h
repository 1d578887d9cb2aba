#pragma once

// Checks of an unpacked guide build before it may replace the installed add-on.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive/errors.h"
#include "paths/paths.h"

namespace archive {

// The add-on folders present in the unpacked tree, in their fixed order, once each present one
// has "<folder>.toc" with exactly the expected version, the main folder is there, and every
// .lua file parses. Fails with a build_check error (the failed check) or a file error (listing or
// reading).
std::expected<std::vector<std::string>, ArchiveError> check_build(const std::filesystem::path& unpacked,
                                                                  std::string_view expected_version);

// The folder below the unpacked tree has "<folder>.toc" whose version is exactly the expected one;
// fails with a build_check error ("{} has no {}.toc", "{}.toc says {}, the manifest says {}").
std::expected<void, ArchiveError> check_toc(const std::filesystem::path& unpacked, std::string_view folder,
                                            std::string_view expected_version);

// Every .lua file below the unpacked tree parses; fails with a build_check error naming how many
// do not and the first, or a file error.
std::expected<void, ArchiveError> check_lua(const std::filesystem::path& unpacked);

// True when the AddOns folder holds a folder of this name (links followed; a file does not count).
bool folder_present(const paths::InstallContext& context, std::string_view folder);

// The found version as a debug form: Some("1.2.3") with quotes, backslashes and control characters
// escaped, or None.
std::string optional_version_text(const std::optional<std::string>& version);

}  // namespace archive
