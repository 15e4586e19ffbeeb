// The paths of the parent and backing images that differencing and layered containers name.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "disk/container_disks.h"

// The folder part of a host path, as a path's parent: "" for a bare name, "/" at the root.
std::string FolderOf(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

namespace {

std::string Joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace

std::string ParentPath(const std::string& childPath, const std::string& storedName) {
  if (storedName.empty()) return {};
  const std::string folder = FolderOf(childPath);
  const std::string lastPart = storedName.substr(storedName.find_last_of("/\\") + 1);
  const std::string stored =
      storedName.front() == '/' ? storedName : Joined(folder, storedName);
  for (const std::string& candidate : {stored, Joined(folder, lastPart)}) {
    struct stat info{};
    if (!lastPart.empty() && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return candidate;
    }
  }
  return {};
}
