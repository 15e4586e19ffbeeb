// The choice of drive C: and the drive of the current directory. Drive C: follows KX_DRIVE_C:
// a directory is a directory drive, a regular file or block device an image drive, and with
// the variable unset the file system holding the current directory stands for it.
#include "dos/drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "base/failure.h"
#include "dos/dos_path.h"
#include "dos/drive_for_test.h"

namespace {

std::unique_ptr<Drive> g_currentDirectoryDrive;
std::unique_ptr<Drive> g_environmentDriveC;
std::unique_ptr<Drive> g_testDriveC;

// The highest ancestor directory of start that lies on the same file system. The canonical
// path is absolute, without "." or ".." or links, so its parent is the text before its last "/".
std::string MountPointOf(const std::string& start) {
  char canonical[PATH_MAX];
  struct stat here{};
  if (realpath(start.c_str(), canonical) == nullptr || stat(canonical, &here) != 0) {
    RaiseFailure(DosError::PathNotFound, "DriveC");
  }
  std::string path = canonical;
  while (path != "/") {
    const size_t lastSlash = path.rfind('/');
    std::string parent = lastSlash == 0 ? "/" : path.substr(0, lastSlash);
    struct stat above{};
    if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    path = std::move(parent);
  }
  return path;
}

std::unique_ptr<Drive> ChooseDriveC() {
  const char* chosen = std::getenv("KX_DRIVE_C");
  if (chosen == nullptr || *chosen == '\0') return MakeDirectoryDrive(MountPointOf("."));
  struct stat info{};
  if (stat(chosen, &info) != 0) RaiseFailure(DosError::PathNotFound, "DriveC");
  if (S_ISDIR(info.st_mode)) return MakeDirectoryDrive(chosen);
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return MakeImageDrive(chosen);
  RaiseFailure(DosError::PathNotFound, "DriveC");
}

}  // namespace

bool CutToLengthZero(int descriptor) {
  struct stat info{};
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) return true;
  return ftruncate(descriptor, 0) == 0;
}

void ReserveRoom(int descriptor, uint64_t bytes) {
  if (bytes == 0 || bytes > static_cast<uint64_t>(LLONG_MAX)) return;
  // Room that cannot be had is no failure: the writes that need it report a full disk.
  (void)fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

Drive& CurrentDirectoryDrive() {
  if (!g_currentDirectoryDrive) g_currentDirectoryDrive = MakeDirectoryDrive(".");
  return *g_currentDirectoryDrive;
}

Drive& DriveC() {
  if (g_testDriveC) return *g_testDriveC;
  if (!g_environmentDriveC) g_environmentDriveC = ChooseDriveC();
  return *g_environmentDriveC;
}

Drive& DriveOf(const DosPath& path) {
  return path.drive == DriveChoice::DriveC ? DriveC() : CurrentDirectoryDrive();
}

std::string DriveCName() {
  const char* chosen = std::getenv("KX_DRIVE_C");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  try {
    return MountPointOf(".");
  } catch (const Failure&) {
    return "";
  }
}

void SetDriveCForTest(std::unique_ptr<Drive> drive) { g_testDriveC = std::move(drive); }

void ForgetDrives() {
  g_currentDirectoryDrive.reset();
  g_environmentDriveC.reset();
}
