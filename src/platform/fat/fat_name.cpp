// DOS 8.3 names: packing a user's path component into the blank-padded 11-byte form and
// reading that form from a directory entry. Upper-casing touches only ASCII letters; bytes
// from 80h up are compared as they stand.
#include "platform/fat/fat_name.h"

namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;

unsigned char UpperAscii(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  return c;
}

// Characters DOS refuses in a file name (the dot is the separator and handled apart).
bool IsNameCharacter(unsigned char c) {
  if (c < 0x20) return false;
  for (char bad : std::string_view(" \"*+,./:;<=>?[\\]|")) {
    if (c == static_cast<unsigned char>(bad)) return false;
  }
  return true;
}

bool FillPart(std::string_view part, size_t length, unsigned char* out) {
  if (part.size() > length) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    auto c = static_cast<unsigned char>(part[i]);
    if (!IsNameCharacter(c)) return false;
    out[i] = UpperAscii(c);
  }
  return true;
}

ShortName BlankName() {
  ShortName name;
  name.fill(' ');
  return name;
}

}  // namespace

std::optional<ShortName> PackShortName(std::string_view component) {
  ShortName packed = BlankName();
  if (component == "." || component == "..") {
    for (size_t i = 0; i < component.size(); ++i) packed[i] = '.';
    return packed;
  }
  size_t dot = component.find('.');
  std::string_view name = component.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : component.substr(dot + 1);
  if (name.empty()) return std::nullopt;
  if (!FillPart(name, kNameLength, packed.data())) return std::nullopt;
  if (!FillPart(extension, kExtensionLength, packed.data() + kNameLength)) return std::nullopt;
  return packed;
}

ShortName EntryShortName(const unsigned char* entry) {
  ShortName name;
  for (size_t i = 0; i < name.size(); ++i) name[i] = UpperAscii(entry[i]);
  if (name[0] == 0x05) name[0] = 0xE5;
  return name;
}
