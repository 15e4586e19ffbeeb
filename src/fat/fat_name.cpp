// DOS 8.3 names: packing a user's path component into the blank-padded 11-byte form and
// reading that form from a directory entry. Upper-casing touches only ASCII letters; bytes
// from 80h up are compared as they stand.
#include "fat/fat_name.h"

namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;

// Characters DOS refuses in a file name (the dot is the separator and handled apart).
bool IsNameCharacter(unsigned char c) {
  if (c < 0x20) return false;
  for (char bad : std::string_view(" \"*+,./:;<=>?[\\]|")) {
    if (c == static_cast<unsigned char>(bad)) return false;
  }
  return true;
}

// Fills one part's field of the form; every character of the part is checked, also those
// after a `*`.
bool FillPart(std::string_view part, size_t length, Wildcards wildcards, unsigned char* out) {
  if (part.size() > length) return false;
  bool starred = false;
  for (size_t i = 0; i < part.size(); ++i) {
    auto c = static_cast<unsigned char>(part[i]);
    bool wildcard = c == '*' || c == '?';
    if (wildcard ? wildcards == Wildcards::Refused : !IsNameCharacter(c)) return false;
    if (c == '*' && !starred) {
      starred = true;
      for (size_t j = i; j < length; ++j) out[j] = '?';
    }
    if (!starred) out[i] = UpperAscii(c);
  }
  return true;
}

ShortName BlankName() {
  ShortName name;
  name.fill(' ');
  return name;
}

}  // namespace

std::optional<ShortName> PackDosName(std::string_view name, Wildcards wildcards) {
  ShortName packed = BlankName();
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty()) return std::nullopt;
  if (!FillPart(base, kNameLength, wildcards, packed.data())) return std::nullopt;
  if (!FillPart(extension, kExtensionLength, wildcards, packed.data() + kNameLength)) {
    return std::nullopt;
  }
  return packed;
}

std::optional<ShortName> PackShortName(std::string_view component) {
  if (component == "." || component == "..") {
    ShortName packed = BlankName();
    for (size_t i = 0; i < component.size(); ++i) packed[i] = '.';
    return packed;
  }
  return PackDosName(component, Wildcards::Refused);
}

ShortName EntryShortName(const unsigned char* entry) {
  ShortName name;
  for (size_t i = 0; i < name.size(); ++i) name[i] = UpperAscii(entry[i]);
  if (name[0] == 0x05) name[0] = 0xE5;
  return name;
}
