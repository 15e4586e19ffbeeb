// DOS 8.3 names and wildcard matching on their 11-character blank-padded templates, compared
// part by part as FindFirst does. Only ASCII letters are upper-cased.
#include "platform/wildcards.h"

#include <array>

namespace {

// Checks DOS names and patterns and matches one against the other. MatchesDosPattern validates
// both strings, expands each into an 11-character template and compares the templates position by
// position. Validation has to come first, because FillPart silently cuts a part that is longer
// than its field.
constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;
using Template = std::array<char, kNameLength + kExtensionLength>;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsRefusedCharacter(char c) {
  // Without the cast, bytes from 80h up would be negative where char is signed and be refused as
  // control characters. `*` and `?` pass here; IsValidPart decides on them.
  if (static_cast<unsigned char>(c) < 0x20) return true;
  return std::string_view(" \"+,./:;<=>[\\]|").find(c) != std::string_view::npos;
}

bool IsValidPart(std::string_view part, size_t maxLength, Wildcards wildcards) {
  if (part.size() > maxLength) return false;
  for (char c : part) {
    if (IsRefusedCharacter(c)) return false;
    if ((c == '*' || c == '?') && wildcards == Wildcards::Refused) return false;
  }
  return true;
}

// Copies one part into its field of the template; `*` turns the rest of the field into `?`.
void FillPart(std::string_view part, char* field, size_t length) {
  for (size_t i = 0; i < length; ++i) field[i] = ' ';
  for (size_t i = 0; i < part.size() && i < length; ++i) {
    if (part[i] == '*') {
      for (size_t j = i; j < length; ++j) field[j] = '?';
      return;
    }
    field[i] = UpperAscii(part[i]);
  }
}

Template MakeTemplate(std::string_view name) {
  Template result{};
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  FillPart(base, result.data(), kNameLength);
  FillPart(extension, result.data() + kNameLength, kExtensionLength);
  return result;
}

}  // namespace

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool IsValidDosName(std::string_view name, Wildcards wildcards) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  // The first dot splits the name, so ".TXT" has an empty base and is refused. "A.B.C" fails
  // below, because its extension "B.C" contains a dot.
  if (base.empty() || !IsValidPart(base, kNameLength, wildcards)) return false;
  if (dot == std::string_view::npos) return true;
  return IsValidPart(name.substr(dot + 1), kExtensionLength, wildcards);
}

std::string UpperDosName(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (!IsValidDosName(name, Wildcards::Refused)) return false;
  if (!IsValidDosName(pattern, Wildcards::Allowed)) return false;
  Template want = MakeTemplate(pattern);
  Template have = MakeTemplate(name);
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}
