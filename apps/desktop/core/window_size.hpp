// How big the main window is made on a monitor: a pure rule over the monitor's work area
// (the part not taken by panels) in logical pixels.
#pragma once

namespace parimonde::desktop {

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct WindowSizing {
  Size minimum;  // min(work area, 1200 x 720)
  Size size;     // min(work area, 1920 x 1200)
  bool operator==(const WindowSizing&) const = default;
};

// The work area in logical pixels: physical pixels divided by the scale factor (a factor
// that is not above 0 is taken as 1).
Size logical_work_area(double physical_width, double physical_height, double scale);

WindowSizing size_for_work_area(Size work_area);

}  // namespace parimonde::desktop
