// The command line of kx-guard: options may stand before or after the command, "--" ends
// them. Paths are made absolute without resolving links, as `realpath -s` does.
#pragma once

#include <string>
#include <vector>

struct Shard {
  unsigned index = 1;  // K of K/N, from 1
  unsigned count = 1;  // N
};

struct Options {
  std::string collection;  // absolute
  unsigned jobs = 1;
  unsigned timeoutSeconds = 300;
  bool force = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::string metricsFile;  // absolute, or empty
  Shard shard;
  std::string command;
  std::vector<std::string> arguments;
};

// Throws WrongUse or Fatal for a command line it cannot take.
Options ParseOptions(int argc, char** argv);

// PATH made absolute and lexically normal, without a trailing slash; links are kept.
std::string AbsolutePath(const std::string& path);

extern const char* const kUsage;
