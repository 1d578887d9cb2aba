#pragma once

// Sentences of the folder swap and its recovery.
namespace swap::msg {

inline constexpr char recovered[] = "An install from {} did not finish; the previous add-on was put back.";
inline constexpr char not_guide_folder[] = "not one of the guide's folders: {}";
inline constexpr char not_recoverable_place[] =
    "cannot install here, the folder must be Interface\\AddOns with a staging folder inside: {}";

}  // namespace swap::msg
