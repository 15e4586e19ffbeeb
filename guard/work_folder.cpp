// WorkFolder: mkdtemp makes it private whatever the umask.
#include "work_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "outcome.h"
#include "own_files.h"

bool WorkFolder::Make(int parentFd, const std::string& parentPath, const char* kind) {
  std::string pattern = parentPath + "/.kx-guard-" + kind + ".XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  parentFd_ = parentFd;
  name_ = pattern.substr(pattern.rfind('/') + 1);
  fd_ = openat(parentFd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ >= 0) return true;
  Remove();
  return false;
}

void WorkFolder::Remove() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!name_.empty()) RemoveTree(parentFd_, name_);
  name_.clear();
}

void WorkFolder::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  name_.clear();
}

bool Installed(const Outcome& outcome) {
  return outcome.verdict == Verdict::Verified && outcome.report &&
         outcome.report->result == RunResult::Installed;
}

std::string Reason(const Outcome& outcome) {
  std::string_view text = outcome.text;
  if (text.starts_with("not checked: ")) text.remove_prefix(13);
  return std::string(text);
}
