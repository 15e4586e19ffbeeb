// The PC text colours by their names: foregrounds 0-15 (16-31 the same, blinking),
// backgrounds 0-15. Only those the program writes in are named.
#pragma once

inline constexpr int kBlack = 0;
inline constexpr int kLightGrey = 7;  // the colour DOS leaves the screen in
inline constexpr int kLightGreen = 10;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
