// Parsing of DOS path names into a drive and 8.3 components. Rejecting "." and ".." keeps
// every name inside its drive's root.
#include "dos/dos_path.h"

#include "base/failure.h"

namespace {

// Turns path text into a drive choice and the components that a drive looks up. The length is
// checked first, then a drive prefix or leading separator is taken off, the rest is split, and
// each part is tested, the first fault raising a failure under the caller's operation name.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (!IsSeparator(c)) {
      current += c;
      continue;
    }
    // Empty parts are kept for the name check: A\\B gives A, an empty part and B.
    parts.push_back(current);
    current.clear();
  }
  parts.push_back(current);
  return parts;
}

}  // namespace

DosPath ParseDosPath(std::string_view text, Wildcards wildcardsInName, const char* operation) {
  if (text.empty() || text.size() > kMaxDosPathLength) {
    RaiseFailure(DosError::BadFileName, operation);
  }
  DosPath path;
  if (text.size() >= 2 && text[1] == ':') {
    if (text[0] != 'C' && text[0] != 'c') RaiseFailure(DosError::PathNotFound, operation);
    path.drive = DriveChoice::DriveC;
    text.remove_prefix(2);
    // The separator is optional, so C:SUB\A.DAT and C:\SUB\A.DAT both give SUB and A.DAT.
    if (!text.empty() && IsSeparator(text[0])) text.remove_prefix(1);
  } else if (IsSeparator(text[0])) {
    path.drive = DriveChoice::DriveC;
    text.remove_prefix(1);
  }
  path.components = SplitComponents(text);
  for (size_t i = 0; i < path.components.size(); ++i) {
    bool last = i + 1 == path.components.size();
    Wildcards allowed = last ? wildcardsInName : Wildcards::Refused;
    const std::string& part = path.components[i];
    if (HasWildcards(part) && allowed == Wildcards::Refused) {
      RaiseFailure(DosError::BadFileName, operation);
    }
    if (!IsValidDosName(part, allowed)) RaiseFailure(DosError::BadFileName, operation);
  }
  return path;
}
