// Numbers as DOS tools and the data file write them: upper-case hexadecimal digits, padded with
// zeros to at least the digits asked for (by default one: no leading zero).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string HexText(uint32_t value, int minimumDigits = 1) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", minimumDigits, value);
  return text;
}
