// A DOS drive as the file layer sees it: the current directory and a host directory standing
// for drive C: (directory drives), or a FAT volume image or device (an image drive, read-only:
// every write, creation, deletion and attribute change fails with 75). Paths are 8.3
// components below the drive's root, already checked (dos_path.h). Failures raise their code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/host_file.h"

// Two names denote the same file when their identities are equal: device and inode of a host
// file; for a file inside an image, the image's device and inode and the file's place in it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t withinImage = 0;
  bool inImage = false;
  bool operator==(const FileIdentity&) const = default;
};

// Object and OwnObject read a protected object byte by byte like BinaryRead, but never create
// it: a missing file raises 53. OwnObject is a file of the program's own directory, which is
// opened only when it is a regular file and never through a symbolic link (else 53 too).
enum class OpenPurpose { Input, BinaryRead, Output, Object, OwnObject };

// An open file to read from. ReadAt delivers fewer bytes than asked only at the file's end;
// a host I/O error or a damaged image raises 57.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t count) = 0;
  virtual uint64_t Length() = 0;
  FileIdentity identity;
};

// Cuts an open host file to length 0; false with errno set when the host refuses. A file that
// is already empty is left as it is: on ext4 a cut, even to the length the file has, makes the
// file's closing write it out to the disk at once, which costs milliseconds.
bool CutToLengthZero(int descriptor);

// Asks the host for disk room for the first bytes of an open host file, leaving its length as
// it is: writing into room given ahead costs the host less than finding room piece by piece.
// A host that gives none (a full disk, a file system that cannot) leaves everything as it was.
void ReserveRoom(int descriptor, uint64_t bytes);

// A host file open for writing, at its start, not truncated.
struct OutputFile {
  HostDescriptor descriptor;
  FileIdentity identity;
};

// One ordinary file of a directory, as a directory search finds it.
struct DirectoryEntry {
  std::string dosName;   // the name as DOS shows it, upper case
  std::string hostName;  // the name on the host, in its own case
  bool readOnly = false;
  bool isLink = false;  // a symbolic link: never written, deleted or changed
  FileIdentity identity;
};

using SectorImage = std::array<unsigned char, 512>;
using SectorSource = std::function<SectorImage()>;  // raises when the sector cannot be read

class Drive {
 public:
  virtual ~Drive() = default;

  // An existing file; for BinaryRead a missing file is first created, empty.
  // Raises 53 missing (Input), 75 a directory or access denied, 76 a directory on the way missing.
  virtual std::unique_ptr<FileSource> OpenForReading(const std::vector<std::string>& path,
                                                     OpenPurpose purpose) = 0;
  // An existing file, or a new one under the upper-case name. Never follows a link in the
  // last component; a read-only file fails with 75 whoever runs the program.
  virtual OutputFile OpenForWriting(const std::vector<std::string>& path) = 0;
  // The ordinary files of a directory whose names match the 8.3 pattern, in directory order.
  virtual std::vector<DirectoryEntry> FindFiles(const std::vector<std::string>& directory,
                                                const std::string& pattern) = 0;
  virtual void DeleteFile(const std::vector<std::string>& directory,
                          const DirectoryEntry& entry) = 0;
  virtual void SetReadOnly(const std::vector<std::string>& directory, const DirectoryEntry& entry,
                           bool readOnly) = 0;
  // Logical sector 0: the volume's boot sector. Raises 57 when it cannot be read.
  virtual SectorImage ReadSector0() = 0;
};

// A directory drive rooted at hostRoot (relative roots follow the process's current directory).
// Its sector 0 comes from sector0 when given, else from the block device under its file system.
std::unique_ptr<Drive> MakeDirectoryDrive(std::string hostRoot, SectorSource sector0 = nullptr);
// An image drive over the FAT volume in the image file or block device at hostPath.
std::unique_ptr<Drive> MakeImageDrive(const std::string& hostPath);

// The drive of bare names: the process's current directory, made at first use.
Drive& CurrentDirectoryDrive();
// Drive C: as KX_DRIVE_C chooses it (a directory, an image or device; unset: the mount point of
// the file system of the current directory), chosen at first use. Raises 76 when KX_DRIVE_C
// names nothing usable.
Drive& DriveC();
// Drive C: as the user chose it: KX_DRIVE_C as given or, where it is unset, the mount point
// that the drive then stands for ("" when that cannot be found).
std::string DriveCName();
// Forgets the drive of the current directory and the drive C: chosen from the environment,
// with the directories they hold open, so that the next use makes them anew.
void ForgetDrives();
