#pragma once

// Every sentence the learning-data module can show.

namespace learn::msg {

inline constexpr char cannot_find_wtf[] = "cannot find WTF";

}  // namespace learn::msg
