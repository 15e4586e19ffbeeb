// Tool input and output streams. A failing write to a redirection file is not noticed, as
// COMMAND.COM does not notice it; the console receives texts through WriteText and WriteLine.
#include "shell/tool_io.h"

#include <unistd.h>

#include <cerrno>

#include "console/console.h"

ToolInput::ToolInput(std::string text) : text_(std::move(text)) {
  size_t end = text_.find('\x1A');
  if (end != std::string::npos) text_.resize(end);
}

std::optional<std::string> ToolInput::ReadLine() {
  if (next_ >= text_.size()) return std::nullopt;
  size_t end = text_.find('\n', next_);
  if (end == std::string::npos) end = text_.size();
  std::string line = text_.substr(next_, end - next_);
  next_ = end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ToolOutput::Text(std::string_view text) {
  switch (target_) {
    case OutputTarget::Console: WriteText(text); return;
    case OutputTarget::File: WriteToFile(text); return;
    case OutputTarget::Nowhere: return;
  }
}

void ToolOutput::Line(std::string_view text) {
  switch (target_) {
    case OutputTarget::Console: WriteLine(text); return;
    case OutputTarget::File:
      WriteToFile(text);
      WriteToFile("\r\n");
      return;
    case OutputTarget::Nowhere: return;
  }
}

void ToolOutput::WriteToFile(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(file_.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}
