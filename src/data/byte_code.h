// ByteCode: the upper-case hexadecimal text of one byte without leading zero, "0" to "FF";
// and the same rule for the 32-bit length text of the data file's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string_view ByteCode(unsigned char value);  // points into a static table

// The codes of bytes one after another, as a record holds them; out must have room for two
// characters a byte. Gives the number of characters the codes take.
size_t WriteByteCodes(std::string_view bytes, char* out);
size_t WriteByteCodesOneByOne(std::string_view bytes, char* out);  // the same, a byte at a time
std::string HexText(uint32_t value);
