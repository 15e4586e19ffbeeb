// The choice of drive C: and the drive of the current directory. Drive C: follows KX_DRIVE_C:
// a directory is a directory drive, a regular file or block device an image drive, and with
// the variable unset the file system holding the current directory stands for it.
#include "platform/drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "console/failure.h"
#include "platform/dos_path.h"

namespace {

std::unique_ptr<Drive> g_environmentDriveC;
std::unique_ptr<Drive> g_testDriveC;

// The highest ancestor directory of start that lies on the same file system.
std::string MountPointOf(const std::string& start) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical(start, error);
  struct stat here{};
  if (error || stat(path.c_str(), &here) != 0) RaiseFailure(76, "DriveC");
  while (path != path.root_path()) {
    std::filesystem::path parent = path.parent_path();
    struct stat above{};
    if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    path = parent;
  }
  return path.string();
}

std::unique_ptr<Drive> ChooseDriveC() {
  const char* chosen = std::getenv("KX_DRIVE_C");
  if (chosen == nullptr || *chosen == '\0') return MakeDirectoryDrive(MountPointOf("."));
  struct stat info{};
  if (stat(chosen, &info) != 0) RaiseFailure(76, "DriveC");
  if (S_ISDIR(info.st_mode)) return MakeDirectoryDrive(chosen);
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return MakeImageDrive(chosen);
  RaiseFailure(76, "DriveC");
}

}  // namespace

Drive& CurrentDirectoryDrive() {
  static std::unique_ptr<Drive> currentDirectory = MakeDirectoryDrive(".");
  return *currentDirectory;
}

Drive& DriveC() {
  if (g_testDriveC) return *g_testDriveC;
  if (!g_environmentDriveC) g_environmentDriveC = ChooseDriveC();
  return *g_environmentDriveC;
}

Drive& DriveOf(const DosPath& path) {
  return path.drive == DriveChoice::DriveC ? DriveC() : CurrentDirectoryDrive();
}

void SetDriveCForTest(std::unique_ptr<Drive> drive) { g_testDriveC = std::move(drive); }

void ForgetDriveC() { g_environmentDriveC.reset(); }
