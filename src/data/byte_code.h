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
// How far the codes of bytes, one after another, are the characters at the start of
// recorded: the bytes up to the first whose code differs or does not fit within recorded, and
// the characters their codes take.
struct CodesMatched {
  size_t bytes;
  size_t characters;
};
CodesMatched MatchByteCodes(std::string_view bytes, std::string_view recorded);
// How many characters the codes of these bytes take: two a byte, one for a byte below 10h.
size_t CodeCharacters(std::string_view bytes);
// The index of the last of bytes[0, end) whose code has two characters, or end when none has:
// where a run of codes written at one place leaves the second character standing.
size_t LastTwoCharacterCode(std::string_view bytes, size_t end);
