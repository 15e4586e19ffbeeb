// ByteCode: the upper-case hexadecimal text of one byte without leading zero, "0" to "FF";
// and the same rule for the 32-bit length text of the data file's header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string_view ByteCode(unsigned char value);  // points into a static table
std::string HexText(uint32_t value);
