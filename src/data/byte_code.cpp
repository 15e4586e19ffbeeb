// ByteCode: upper-case hexadecimal digits, no leading zero, at least one digit.
// ByteCode hands out views into one table built once, so the byte loops never allocate.
#include "data/byte_code.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Each byte's two table characters are written and the position moves on by its code's
// length, so a one-character code's filler is overwritten by the next code (or lies past the
// end). No branch depends on the bytes.
size_t WriteByteCodes(std::string_view bytes, char* out) {
  size_t at = 0;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    std::memcpy(out + at, kByteCodes.text[value].data(), 2);
    at += kByteCodes.length[value];
  }
  return at;
}

namespace {

// Object bytes whose codes are written out and compared in one piece.
constexpr size_t kMatchBlock = 256;

// From bytes[taken] and recorded[at] on, a code at a time.
CodesMatched MatchCodeByCode(std::string_view bytes, std::string_view recorded, size_t taken,
                             size_t at) {
  for (; taken < bytes.size(); ++taken) {
    const std::string_view code = ByteCode(static_cast<unsigned char>(bytes[taken]));
    if (recorded.substr(at, code.size()) != code) break;
    at += code.size();
  }
  return CodesMatched{taken, at};
}

}  // namespace

// The codes of a block of bytes are written out by the table and compared with memcmp; the
// first block that does not match whole is gone through a code at a time.
CodesMatched MatchByteCodes(std::string_view bytes, std::string_view recorded) {
  char codes[2 * kMatchBlock];
  size_t taken = 0;
  size_t at = 0;
  while (taken < bytes.size()) {
    const std::string_view block = bytes.substr(taken, kMatchBlock);
    const size_t length = WriteByteCodes(block, codes);
    if (length > recorded.size() - at || std::memcmp(codes, recorded.data() + at, length) != 0) {
      break;
    }
    taken += block.size();
    at += length;
  }
  return MatchCodeByCode(bytes, recorded, taken, at);
}

size_t CodeCharacters(std::string_view bytes) {
  size_t below16 = 0;
  for (const char byte : bytes) below16 += static_cast<unsigned char>(byte) < 16;
  return 2 * bytes.size() - below16;
}

size_t LastTwoCharacterCode(std::string_view bytes, size_t end) {
  for (size_t index = end; index > 0; --index) {
    if (static_cast<unsigned char>(bytes[index - 1]) >= 16) return index - 1;
  }
  return end;
}

