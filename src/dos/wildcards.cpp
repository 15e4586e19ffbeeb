// DOS 8.3 names and wildcard matching on their 11-character blank-padded templates, compared
// part by part as FindFirst does. Only ASCII letters are upper-cased.
#include "dos/wildcards.h"

#include "fat/fat_name.h"

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool IsValidDosName(std::string_view name, Wildcards wildcards) {
  return PackDosName(name, wildcards).has_value();
}

std::string UpperDosName(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = static_cast<char>(UpperAscii(static_cast<unsigned char>(c)));
  return result;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  std::optional<ShortName> have = PackDosName(name, Wildcards::Refused);
  std::optional<ShortName> want = PackDosName(pattern, Wildcards::Allowed);
  if (!have || !want) return false;
  for (size_t i = 0; i < want->size(); ++i) {
    if ((*want)[i] != '?' && (*want)[i] != (*have)[i]) return false;
  }
  return true;
}
