#pragma once

// Every sentence of the learning-data sharing.
namespace learn::msg {

inline constexpr char sharing_not_built[] = "sharing learning data is not built into this version of the Manager yet";

}  // namespace learn::msg
