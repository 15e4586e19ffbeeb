// The collection folder and its guards. A guard is a directory of the folder, not a link,
// with a plain name and a kx-guard.drive; every other entry is ignored, and names starting
// with a dot are kx-guard's own work in progress.
#pragma once

#include <string>
#include <vector>

// A guard's name: a letter or digit, then letters, digits and . _ + @ -, at most 200.
bool IsGuardName(const std::string& name);

class Collection {
 public:
  // Opens the folder; throws Fatal "no collection folder DIR" when it is not there.
  explicit Collection(std::string path);
  ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  bool IsGuard(const std::string& name) const;
  // Every guard, in the byte order of the names.
  std::vector<std::string> GuardNames() const;

 private:
  std::string path_;
  int fd_;
};
