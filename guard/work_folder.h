// A private hidden folder where an installation works until it is put in place or removed:
// ".kx-guard-add.XXXXXX" in the collection, ".kx-guard-accept.XXXXXX" in a guard. Removed
// with everything in it unless Release is called.
#pragma once

#include <optional>
#include <string>

class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder() { Remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Makes it in the folder PARENT_PATH, open as PARENT_FD; false with errno set.
  bool Make(int parentFd, const std::string& parentPath, const char* kind);
  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  void Remove();
  // It has been renamed into place: nothing to remove.
  void Release();

 private:
  int parentFd_ = -1;
  int fd_ = -1;
  std::string name_;
};

// The run's outcome is a finished installation: recorded, then verified at once.
struct Outcome;
bool Installed(const Outcome& outcome);
// Why an installation did not succeed: the outcome's text without "not checked: ".
std::string Reason(const Outcome& outcome);
