// The program's lines on standard error, for a script or a log to read: each begins with the
// program's name and is written with one write(), whole or not at all, never through the
// console.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

inline void SayOnStandardError(std::string_view line) {
  std::string text = "KX-SHW.EXE: ";
  text.append(line);
  text.push_back('\n');
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}
