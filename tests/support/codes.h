// The data file's characters written again for the tests, without the program's own code:
// a byte's code and a length are upper-case hexadecimal without leading zeros, as printf's
// "%X" writes them, and an object's record is its bytes' codes and the separator "Z".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kxcodes {

inline std::string PrintfHex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

inline std::string RecordOf(std::string_view bytes) {
  std::string record;
  for (const unsigned char byte : bytes) record += PrintfHex(byte);
  return record + "Z";
}

}  // namespace kxcodes
