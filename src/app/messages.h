#pragma once

// The one sentence of start-up itself; every later failure is worded by the module it comes from.
namespace app::msg {

inline constexpr char no_random_source[] = "the system's random source could not be opened";

}  // namespace app::msg
