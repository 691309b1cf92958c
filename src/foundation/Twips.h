#pragma once
// Twips, the unit in which window placements are stored in the settings and
// in which the splitters' limits are given: 15 to the pixel.
//
// Use it only where a position is stored or a limit must hold exactly; every
// other control is placed by a Qt layout.

namespace Twips {

constexpr int PerPixel = 15;

// Whole pixels, rounded to the nearest (halves away from zero).
constexpr int ToPixels(double twips) {
  return twips >= 0 ? int(twips / PerPixel + 0.5) : -int(-twips / PerPixel + 0.5);
}

constexpr int FromPixels(int pixels) { return pixels * PerPixel; }

} // namespace Twips
