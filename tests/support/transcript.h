// The plain transcript the program prints when its output is no terminal: the final screen's
// rows 1 to 24, one line each, trailing blanks removed.
#pragma once

#include <sstream>
#include <string>

// Row `row` (from 1) of the transcript; "" past its end.
inline std::string TranscriptRow(const std::string& transcript, int row) {
  std::istringstream lines(transcript);
  std::string line;
  for (int at = 1; std::getline(lines, line); ++at) {
    if (at == row) return line;
  }
  return "";
}
