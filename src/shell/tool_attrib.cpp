// ATTRIB: sets (+R) or clears (-R) the read-only attribute of every ordinary file matching an
// 8.3 pattern, or lists the matching files with their attribute when no change is asked for.
// A link or a file on a read-only drive is refused with "Access denied", and the rest go on.
#include <string>
#include <vector>

#include "base/failure.h"
#include "dos/dos_path.h"
#include "shell/dos_tools.h"
#include "dos/drive.h"

namespace {

enum class Change { None, SetReadOnly, ClearReadOnly };

struct AttribRequest {
  Change change = Change::None;
  std::string pattern;
  std::string problem;  // the message for a bad argument, empty when the line is sound
};

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c != ' ' && c != '\t') {
      word += c;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

AttribRequest ParseArguments(std::string_view arguments) {
  AttribRequest request;
  for (const std::string& word : Words(arguments)) {
    bool sign = word[0] == '+' || word[0] == '-';
    if (sign && word.size() == 2 && (word[1] == 'R' || word[1] == 'r')) {
      request.change = word[0] == '+' ? Change::SetReadOnly : Change::ClearReadOnly;
      continue;
    }
    if (sign || word[0] == '/') {
      request.problem = "Invalid switch - " + word;
      return request;
    }
    if (!request.pattern.empty()) {
      request.problem = "Too many parameters - " + word;
      return request;
    }
    request.pattern = word;
  }
  if (request.pattern.empty()) request.pattern = "*.*";
  return request;
}

// The name as the user wrote its directory part, with the file's own name.
std::string ShownName(const std::string& pattern, const DirectoryEntry& entry) {
  size_t slash = pattern.find_last_of("\\/:");
  std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  return directory + entry.dosName;
}

void ApplyTo(Drive& drive, const DosPath& path, const AttribRequest& request,
             const DirectoryEntry& entry, ToolOutput& output) {
  std::string shown = ShownName(request.pattern, entry);
  if (request.change == Change::None) {
    output.Line(std::string(entry.readOnly ? "     R     " : "           ") + shown);
    return;
  }
  try {
    drive.SetReadOnly(path.Directory(), entry, request.change == Change::SetReadOnly);
  } catch (const Failure&) {
    output.Line("Access denied - " + shown);
  }
}

}  // namespace

void RunAttrib(std::string_view arguments, ToolStreams& streams) {
  ToolOutput& output = streams.output;
  AttribRequest request = ParseArguments(arguments);
  if (!request.problem.empty()) return output.Line(request.problem);
  std::vector<DirectoryEntry> matches;
  DosPath path;
  try {
    path = ParseDosPath(request.pattern, Wildcards::Allowed, "ATTRIB");
    matches = DriveOf(path).FindFiles(path.Directory(), path.Name());
  } catch (const Failure& failure) {
    if (failure.Is(DosError::PathNotFound))
      return output.Line("Path not found - " + request.pattern);
    if (failure.Is(DosError::PathFileAccess))
      return output.Line("Access denied - " + request.pattern);
    return output.Line("File not found - " + request.pattern);
  }
  if (matches.empty()) return output.Line("File not found - " + request.pattern);
  Drive& drive = DriveOf(path);
  for (const DirectoryEntry& entry : matches) ApplyTo(drive, path, request, entry, output);
}
