// list: one line a guard, in name order, fields separated by tabs: the name, the drive,
// KX_FLAG when the flag file is there (else empty), and the last run's time and result as
// its log records them ("-" for a log that does not).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "collection.h"
#include "commands.h"
#include "fatal.h"
#include "guard_files.h"
#include "own_files.h"

namespace {

struct LastRun {
  std::string when = "-";
  std::string result = "-";
};

// The value of "KEY: value" in the log's last kx-guard section.
std::string Field(std::string_view section, std::string_view key) {
  size_t at = section.find("\n" + std::string(key) + ": ");
  if (at == std::string_view::npos) return "-";
  at += key.size() + 3;
  return std::string(section.substr(at, section.find('\n', at) - at));
}

LastRun LastRunOf(int folderFd) {
  LastRun last;
  std::optional<std::string> log = ReadPlainFile(folderFd, kLogFile);
  if (!log) return last;
  size_t start = log->rfind("--- kx-guard ---\n");
  if (start == std::string::npos) return last;
  std::string_view section = std::string_view(*log).substr(start + 16);
  last.when = Field(section, "checked");
  last.result = Field(section, "result");
  return last;
}

}  // namespace

int ListCommand(const Options& options) {
  if (!options.arguments.empty()) throw WrongUse("");
  Collection collection(options.collection);
  for (const std::string& name : collection.GuardNames()) {
    int folder = openat(collection.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    std::string drive = ReadFirstLine(folder, kDriveFile).value_or("");
    struct stat flag;
    bool flagged = fstatat(folder, kFlagFile, &flag, AT_SYMLINK_NOFOLLOW) == 0;
    LastRun last = LastRunOf(folder);
    close(folder);
    std::printf("%s\t%s\t%s\t%s\t%s\n", name.c_str(), drive.c_str(), flagged ? kFlagFile : "",
                last.when.c_str(), last.result.c_str());
  }
  return 0;
}
