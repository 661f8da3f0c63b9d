/*
 * Converts a monitor's physical size to logical pixels, then caps the wished window sizes by it:
 * 1280 x 720 gives a minimum of 1200 x 720 and a size of 1280 x 720.
 */
#include "apps/desktop/core/window_size.hpp"

#include <algorithm>

#include "apps/desktop/core/config.hpp"

namespace parimonde::desktop {

Size logical_work_area(double physical_width, double physical_height, double scale) {
  // Negated so that a NaN scale, which fails every comparison, also becomes 1.
  if (!(scale > 0)) scale = 1;
  return {physical_width / scale, physical_height / scale};
}

WindowSizing size_for_work_area(Size area) {
  return {
      {std::min(area.width, config::kWindowMinWidth),
       std::min(area.height, config::kWindowMinHeight)},
      {std::min(area.width, config::kWindowWidth), std::min(area.height, config::kWindowHeight)},
  };
}

}  // namespace parimonde::desktop
