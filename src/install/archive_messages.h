#pragma once

// Every sentence of the archive unpacking and the build checks.
namespace install::archive_msg {

// File errors met while unpacking (shown alone, without a prefix).
inline constexpr char open_failed[] = "could not open {}: {}";
inline constexpr char entry_read_failed[] = "could not read {} from the zip: {}";
inline constexpr char entry_short[] = "it holds fewer bytes than its header declares";
inline constexpr char write_failed[] = "could not write {}: {}";

// Build checks.
inline constexpr char toc_missing[] = "{} has no {}.toc";
inline constexpr char toc_mismatch[] = "{}.toc says {}, the manifest says {}";
inline constexpr char no_main_folder[] = "the build has no DuvuredErovo folder";
inline constexpr char lua_failures[] = "{} Lua file(s) do not parse; first: {}: {}";

// Lua syntax check.
inline constexpr char lua_parse_error[] = "parse error";
inline constexpr char lua_precompiled[] = "precompiled Lua chunks are not accepted";
inline constexpr char lua_out_of_memory[] = "not enough memory to check the Lua text";

}  // namespace install::archive_msg
