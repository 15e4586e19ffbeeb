// RequireHostTool: GoogleTest takes an AssertionException thrown in a test (its body, fixture
// or set-up) as a result already recorded, so the skip recorded first is the test's outcome.
#include "support/host_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool SearchPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return Executable(name);
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (Executable((folder.empty() ? "." : folder) + "/" + name)) return true;
  }
  return false;
}

// The Debian package that brings each tool, for the message.
std::string PackageOf(const std::string& name) {
  if (name == "mkfs.fat") return "dosfstools";
  if (name.size() > 1 && name[0] == 'm') return "mtools";
  if (name == "sfdisk") return "fdisk";
  if (name == "qemu-img") return "qemu-utils";
  return "";
}

}  // namespace

bool HostToolFound(const std::string& name) {
  static std::map<std::string, bool> found;
  auto known = found.find(name);
  if (known != found.end()) return known->second;
  return found[name] = SearchPath(name);
}

void RequireHostTool(const std::string& name) {
  if (HostToolFound(name)) return;
  std::string message = "needs " + name + ", which is not installed";
  const std::string package = PackageOf(name);
  if (!package.empty()) message += " (Debian package " + package + ")";
  [&] { GTEST_SKIP() << message; }();
  throw ::testing::AssertionException(
      ::testing::TestPartResult(::testing::TestPartResult::kSkip, __FILE__, __LINE__, message.c_str()));
}
