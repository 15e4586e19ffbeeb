// Where a built-in DOS tool reads its input lines from and writes what it prints to: the
// console at its cursor, a redirection file (lines end in CR LF), or nowhere (NUL).
// Input is the text of a redirection file, read as DOS text: it ends at a Ctrl-Z.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/drive.h"

class ToolInput {
 public:
  ToolInput() = default;
  explicit ToolInput(std::string text);

  // The next line without its CR LF, or nothing at the end of the input.
  std::optional<std::string> ReadLine();

 private:
  std::string text_;
  size_t next_ = 0;
};

enum class OutputTarget { Console, File, Nowhere };

class ToolOutput {
 public:
  ToolOutput() = default;
  explicit ToolOutput(OutputTarget target) : target_(target) {}
  explicit ToolOutput(HostDescriptor file) : target_(OutputTarget::File), file_(std::move(file)) {}

  void Text(std::string_view text);
  void Line(std::string_view text);

 private:
  void WriteToFile(std::string_view bytes);

  OutputTarget target_ = OutputTarget::Console;
  HostDescriptor file_;
};

struct ToolStreams {
  ToolInput input;
  ToolOutput output;
};
