// ByteCode and HexText: upper-case hexadecimal digits, no leading zero, at least one digit.
// ByteCode hands out views into one table built once, so the byte loops never allocate.
#include "data/byte_code.h"

#include <array>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

struct ByteCodeTable {
  std::array<std::array<char, 2>, 256> text{};
  std::array<unsigned char, 256> length{};
};

constexpr ByteCodeTable BuildByteCodeTable() {
  ByteCodeTable table;
  for (int value = 0; value < 256; ++value) {
    if (value < 16) {
      table.text[value] = {kDigits[value], ' '};
      table.length[value] = 1;
      continue;
    }
    table.text[value] = {kDigits[value / 16], kDigits[value % 16]};
    table.length[value] = 2;
  }
  return table;
}

constexpr ByteCodeTable kByteCodes = BuildByteCodeTable();

}  // namespace

std::string_view ByteCode(unsigned char value) {
  return {kByteCodes.text[value].data(), kByteCodes.length[value]};
}

std::string HexText(uint32_t value) {
  std::string reversed;
  do {
    reversed.push_back(kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return {reversed.rbegin(), reversed.rend()};
}
