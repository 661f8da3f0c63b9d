// Pictures of text drawn for tests with cairo's own font rendering (DejaVu Sans from
// fonts-dejavu-core), as PNG bytes.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace parimonde::ingest::testing {

struct Drawing {
  int width = 800, height = 200;
  double size = 28;  // font size in pixels
  double left = 20, top = 20;
  double leading = 1.5;  // line pitch as a multiple of the size
};

// The surface as PNG bytes.
inline std::string png_bytes(cairo_surface_t* surface) {
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  return png;
}

inline std::string rendered_text(const std::vector<std::string>& lines, const Drawing& d = {}) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, d.width, d.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.1);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, d.size);
  double y = d.top + d.size;
  for (const auto& line : lines) {
    if (!line.empty()) {
      cairo_move_to(cr, d.left, y);
      cairo_show_text(cr, line.c_str());
    }
    y += d.size * d.leading;
  }
  cairo_destroy(cr);
  std::string png = png_bytes(surface);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace parimonde::ingest::testing
