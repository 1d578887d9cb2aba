#pragma once

// Every sentence of the archive unpacking and the build checks. The build-check sentences serve
// the guide and the map-art pack alike.
namespace archive::msg {

// Refusals of an archive.
inline constexpr char zip_unreadable[] = "the zip could not be read: {}";
inline constexpr char zip_unsafe_path[] = "unsafe path in the zip: {}";
inline constexpr char zip_unexpected_folder[] = "unexpected folder in the zip: {}";
inline constexpr char zip_type_not_allowed[] = "file type not allowed: {}";
inline constexpr char zip_too_large[] = "the zip is too large or has too many files";

// File errors met while unpacking (shown alone, without a prefix).
inline constexpr char open_failed[] = "could not open {}: {}";
inline constexpr char entry_read_failed[] = "could not read {} from the zip: {}";
inline constexpr char entry_short[] = "it holds fewer bytes than its header declares";
inline constexpr char write_failed[] = "could not write {}: {}";

// Build checks.
inline constexpr char build_check[] = "the build failed a check: {}";
inline constexpr char toc_missing[] = "{} has no {}.toc";
inline constexpr char toc_mismatch[] = "{}.toc says {}, the manifest says {}";
inline constexpr char no_main_folder[] = "the build has no DuvuredErovo folder";
inline constexpr char lua_failures[] = "{} Lua file(s) do not parse; first: {}: {}";

// Lua syntax check.
inline constexpr char lua_parse_error[] = "parse error";
inline constexpr char lua_precompiled[] = "precompiled Lua chunks are not accepted";
inline constexpr char lua_out_of_memory[] = "not enough memory to check the Lua text";

}  // namespace archive::msg
