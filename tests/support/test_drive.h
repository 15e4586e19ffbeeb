// Test drives: temporary directories, and FAT disk images made with mkfs.fat and mtools that
// hold made-up DOS system files (deterministic pseudo-random bytes, never real DOS files),
// marked hidden, system and read-only as DOS marks them. File contents are byte strings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A directory made at run time (mkdtemp) and removed with everything in it.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix = "kx-test");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadHostBytes(const std::filesystem::path& path);
void WriteHostBytes(const std::filesystem::path& path, const std::string& bytes);
bool HostFileIsReadOnly(const std::filesystem::path& path);  // no write permission bit
void MakeHostFileWritable(const std::filesystem::path& path);

// Bytes that look like a program's: the same seed always gives the same bytes.
std::string MadeUpBytes(size_t size, uint32_t seed);

enum class FileMarks { Ordinary, SystemFile };  // SystemFile: hidden, system, read-only

struct DriveFile {
  std::string name;  // in the root directory, 8.3, e.g. "IO.SYS"
  std::string bytes;
  FileMarks marks = FileMarks::SystemFile;
};

enum class SystemFileNames { IoSys, IbmBio };  // IO.SYS/MSDOS.SYS or IBMBIO.COM/IBMDOS.COM

// The three files of a bootable DOS drive at sizes like DOS 5's (tens of KB); COMMAND.COM is
// an ordinary file as on DOS. `commandSize` can make COMMAND.COM as large as a test needs.
std::vector<DriveFile> MadeUpDosFiles(SystemFileNames names = SystemFileNames::IoSys,
                                      size_t commandSize = 47845);

struct FatImageShape {
  int fatBits = 16;
  unsigned sizeKiB = 32768;
  bool partitioned = false;  // the volume as the first DOS partition of an MBR disk
};

class FatImage {
 public:
  static constexpr size_t kSectorBytes = 512;

  FatImage(const std::string& path, const FatImageShape& shape = {});

  const std::string& Path() const { return path_; }
  uint64_t VolumeOffset() const { return volumeOffset_; }  // bytes before the volume

  void Add(const DriveFile& file);
  void Add(const std::vector<DriveFile>& files);
  void Remove(const std::string& name);
  void Replace(const std::string& name, const std::string& bytes);  // keeps the marks
  std::string Read(const std::string& name) const;
  std::string Listing() const;  // mdir -a, for failure messages
  // Where byte `offset` of a file lies in the image, found by the file's own bytes there (the
  // made-up bytes of a test never repeat); at least 512 bytes of the file follow it.
  uint64_t OffsetOf(const std::string& name, size_t offset) const;

  // Changes one byte (inverts all its bits) of the volume's sector 0 or of a file.
  // The default offset lies in the boot code, so the volume stays readable.
  void ChangeBootSectorByte(size_t offset = 0x100);
  void ChangeFileByte(const std::string& name, size_t offset);
  void PutBootSectorBytes(size_t offset, const std::string& bytes);  // over sector 0's own
  std::string BootSector() const;  // the volume's sector 0, 512 bytes

 private:
  std::string ImageArgument() const;  // mtools' "image@@offset"
  void SetMarks(const std::string& name, FileMarks marks);
  void ClearMarks(const std::string& name);

  std::string path_;
  uint64_t volumeOffset_ = 0;
  std::map<std::string, FileMarks> marks_;
};

// Runs a tool (found on PATH) with the given arguments; throws with its output when it fails.
// A tool that is not installed skips the test (support/host_tools.h).
std::string RunTool(const std::vector<std::string>& arguments);
