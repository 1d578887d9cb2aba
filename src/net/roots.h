#pragma once

#include <string_view>

namespace net {

// The public root authorities the program trusts, as PEM text, fixed when the program was built.
std::string_view builtin_root_certificates();

}  // namespace net
