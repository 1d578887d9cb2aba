#pragma once

// The window's default icon: an image built into the executable, decoded into RGBA rows.

#include <optional>
#include <span>
#include <vector>

namespace shell {

struct WindowIcon {
  std::vector<unsigned char> rgba;  // 4 bytes a pixel, rows top to bottom
  int width = 0;
  int height = 0;
};

// The icon image built into this executable (PNG).
std::span<const unsigned char> embedded_icon_png();

// Decodes an image into RGBA pixels; none on any failure (the window then has no icon).
std::optional<WindowIcon> decode_icon(std::span<const unsigned char> image);

}  // namespace shell
