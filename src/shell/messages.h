/*
 * Refusal texts sent back to the page; those with braces are fmt format strings taking one
 * argument.
 */
#pragma once

namespace shell::msg {

inline constexpr char asset_not_found[] = "asset not found: {}";
inline constexpr char ipc_refused[] = "command calls are accepted only from the Manager's own page";
inline constexpr char ipc_malformed[] = "malformed command call";
inline constexpr char not_permitted[] = "{} not allowed";

}  // namespace shell::msg
