// The built-in command interpreter. As COMMAND.COM does, it takes the redirections out of the
// line first and opens their files before the tool runs, so "REM > NAME" leaves an empty file.
// Names are DOS names on the program's drives; a redirection file obeys the file layer's rules
// (a read-only file or a link is not written).
#include "shell/dos_shell.h"

#include <unistd.h>

#include <cctype>
#include <string>

#include "base/failure.h"
#include "dos/dos_path.h"
#include "shell/dos_tools.h"
#include "dos/drive.h"
#include "dos/wildcards.h"

namespace {

enum class RedirectKind { Input, Output, Append };

struct ParsedLine {
  std::string command;  // the line without its redirections
  std::string inputName;
  std::string outputName;
  bool append = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

ParsedLine SplitRedirections(std::string_view line) {
  ParsedLine parsed;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != '<' && c != '>') {
      parsed.command += c;
      ++i;
      continue;
    }
    bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::string name;
    while (i < line.size() && !IsBlank(line[i]) && line[i] != '<' && line[i] != '>') {
      name += line[i++];
    }
    if (c == '<') {
      parsed.inputName = name;
      continue;
    }
    parsed.outputName = name;
    parsed.append = append;
  }
  return parsed;
}

// NUL, also with an extension or a path, is the device that swallows everything.
bool IsDevice(std::string_view name, std::string_view device) {
  size_t slash = name.find_last_of("\\/:");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  name = name.substr(0, name.find('.'));
  return UpperDosName(name) == device;
}

std::optional<ToolInput> OpenInput(const std::string& name, ToolOutput& errors) {
  if (name.empty() || IsDevice(name, "NUL")) return ToolInput();
  try {
    DosPath path = ParseDosPath(name, Wildcards::Refused, "RunCommand");
    std::unique_ptr<FileSource> source =
        DriveOf(path).OpenForReading(path.components, OpenPurpose::Input);
    std::string text(source->Length(), '\0');
    text.resize(source->ReadAt(0, reinterpret_cast<unsigned char*>(text.data()), text.size()));
    return ToolInput(std::move(text));
  } catch (const Failure&) {
    errors.Line("File not found");
    return std::nullopt;
  }
}

std::optional<ToolOutput> OpenOutput(const std::string& name, bool append, ToolOutput& errors) {
  if (name.empty() || IsDevice(name, "CON")) return ToolOutput(OutputTarget::Console);
  if (IsDevice(name, "NUL")) return ToolOutput(OutputTarget::Nowhere);
  try {
    DosPath path = ParseDosPath(name, Wildcards::Refused, "RunCommand");
    OutputFile file = DriveOf(path).OpenForWriting(path.components);
    int descriptor = file.descriptor.Get();
    bool positioned = append ? lseek(descriptor, 0, SEEK_END) >= 0 : CutToLengthZero(descriptor);
    if (!positioned) RaiseFailure(DosError::PathFileAccess, "RunCommand");
    return ToolOutput(std::move(file.descriptor));
  } catch (const Failure&) {
    errors.Line("File creation error");
    return std::nullopt;
  }
}

// The command's name, upper case, without a path or an extension ("C:\DOS\ATTRIB.EXE" is
// ATTRIB), and where its arguments start.
std::string CommandName(std::string_view command, size_t& argumentsStart) {
  size_t start = 0;
  while (start < command.size() && (IsBlank(command[start]) || command[start] == '@')) ++start;
  size_t end = start;
  while (end < command.size() && !IsBlank(command[end]) && command[end] != '/' &&
         command[end] != '+' && command[end] != ',' && command[end] != ';' &&
         command[end] != '=') {
    ++end;
  }
  argumentsStart = end;
  std::string_view name = command.substr(start, end - start);
  size_t slash = name.find_last_of("\\:");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string upper = UpperDosName(name.substr(0, name.find('.')));
  return upper;
}

}  // namespace

void RunBuiltInCommand(std::string_view line) {
  ParsedLine parsed = SplitRedirections(line);
  ToolOutput console(OutputTarget::Console);
  size_t argumentsStart = 0;
  std::string name = CommandName(parsed.command, argumentsStart);
  std::string_view arguments = std::string_view(parsed.command).substr(argumentsStart);

  std::optional<ToolInput> input = OpenInput(parsed.inputName, console);
  if (!input) return;
  std::optional<ToolOutput> output = OpenOutput(parsed.outputName, parsed.append, console);
  if (!output) return;
  ToolStreams streams{std::move(*input), std::move(*output)};

  if (name.empty() || name == "REM") return RunRem(arguments, streams);
  if (name == "ATTRIB") return RunAttrib(arguments, streams);
  if (name == "DEBUG") return RunDebug(arguments, streams);
  console.Line("Bad command or file name");
}
