/*
 * Decodes an image held in memory into tightly packed 8-bit RGBA rows using gdk-pixbuf's
 * incremental loader. The loader owns the pixbuf it produces, and an alpha-carrying copy is made
 * from it and owned here. Both are released before returning, whatever the outcome.
 */
#include "shell/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace shell {

std::optional<WindowIcon> decode_icon(std::span<const unsigned char> image) {
  if (image.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool loaded = gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // When the write fails, the `&&` above skips the close, so the loader is closed here before it
  // is released.
  if (!loaded) gdk_pixbuf_loader_close(loader, nullptr);
  std::optional<WindowIcon> out;
  // Images without alpha get it opaque, so every icon is handed on in one layout.
  GdkPixbuf* rgba = pixbuf == nullptr ? nullptr : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (rgba != nullptr && gdk_pixbuf_get_bits_per_sample(rgba) == 8 && gdk_pixbuf_get_n_channels(rgba) == 4) {
    WindowIcon icon;
    icon.width = gdk_pixbuf_get_width(rgba);
    icon.height = gdk_pixbuf_get_height(rgba);
    // The row stride may be larger than width * 4, so rows are copied one at a time to drop any
    // padding. For example, a 3-pixel-wide row copies 12 bytes from each stride-sized row.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
    icon.rgba.resize(row * static_cast<std::size_t>(icon.height));
    for (int y = 0; y < icon.height; ++y) {
      std::memcpy(icon.rgba.data() + row * static_cast<std::size_t>(y), pixels + static_cast<std::ptrdiff_t>(stride) * y,
                  row);
    }
    // A zero-sized image yields no icon, even though it decoded.
    if (icon.width > 0 && icon.height > 0) out = std::move(icon);
  }
  // Only the copy made by gdk_pixbuf_add_alpha is a reference held here; the loader's own pixbuf
  // goes away with the loader on the next line.
  if (rgba != nullptr) g_object_unref(rgba);
  g_object_unref(loader);
  return out;
}

}  // namespace shell
