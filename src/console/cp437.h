// Code page 437, the PC screen's character set, and its Unicode look-alikes in UTF-8.
// Byte 0 is shown as a blank, as the PC shows it; every other byte has its own character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 text of the character a code page 437 byte shows.
std::string_view Cp437ToUtf8(uint8_t code);

// The code page 437 bytes of a UTF-8 text written with the look-alikes, such as "<──>".
// ASCII stays as it is; a character code page 437 lacks, or a broken UTF-8 sequence, becomes '?'.
std::string Cp437FromUtf8(std::string_view text);

// The code page 437 byte of one Unicode character, or -1 when the code page lacks it.
int Cp437FromCodePoint(char32_t codePoint);
