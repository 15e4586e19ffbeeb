// An image drive: drive C: read from a FAT volume in a disk image or block device, through
// FatVolume. Nothing on it can be written, created, deleted or changed: all of that fails
// with 75, as DOS answers for a write-protected disk's files.
#include <sys/stat.h>

#include "base/failure.h"
#include "dos/drive.h"
#include "fat/fat_volume.h"
#include "dos/wildcards.h"

namespace {

class ImageFileSource : public FileSource {
 public:
  ImageFileSource(const FatVolume& volume, FatFile file, FileIdentity fileIdentity)
      : volume_(volume), file_(std::move(file)) {
    identity = fileIdentity;
  }

  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t count) override {
    if (offset >= file_.size) return 0;
    return volume_.ReadFile(file_, static_cast<uint32_t>(offset), buffer, count);
  }

  uint64_t Length() override { return file_.size; }

 private:
  const FatVolume& volume_;
  FatFile file_;
};

class ImageDrive : public Drive {
 public:
  explicit ImageDrive(const std::string& hostPath) {
    struct stat info{};
    if (stat(hostPath.c_str(), &info) != 0) RaiseFailure(DosError::PathNotFound, "DriveC");
    image_ = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    volume_ = FatVolume::Open(hostPath);
  }

  std::unique_ptr<FileSource> OpenForReading(const std::vector<std::string>& path,
                                             OpenPurpose purpose) override {
    FatFile file;
    try {
      file = volume_->OpenFile(path);
    } catch (const Failure& failure) {
      // A missing file would be created for a binary reading, which a read-only drive refuses.
      if (purpose == OpenPurpose::BinaryRead && failure.Is(DosError::FileNotFound)) {
        RaiseFailure(DosError::PathFileAccess, "OpenForBinaryRead");
      }
      throw;
    }
    return std::make_unique<ImageFileSource>(*volume_, file, IdentityOf(file));
  }

  OutputFile OpenForWriting(const std::vector<std::string>&) override {
    RaiseFailure(DosError::PathFileAccess, "OpenForOutput");
  }

  // A FAT volume gives no directory search here, so only a plain name can be found.
  std::vector<DirectoryEntry> FindFiles(const std::vector<std::string>& directory,
                                        const std::string& pattern) override {
    if (HasWildcards(pattern)) RaiseFailure(DosError::PathFileAccess, "DeleteFiles");
    std::vector<std::string> path = directory;
    path.push_back(pattern);
    FatFile file;
    try {
      file = volume_->OpenFile(path);
    } catch (const Failure& failure) {
      if (failure.Is(DosError::FileNotFound)) return {};
      throw;
    }
    return {DirectoryEntry{.dosName = UpperDosName(pattern),
                           .hostName = pattern,
                           .readOnly = true,
                           .isLink = false,
                           .identity = IdentityOf(file)}};
  }

  void DeleteFile(const std::vector<std::string>&, const DirectoryEntry&) override {
    RaiseFailure(DosError::PathFileAccess, "DeleteFiles");
  }

  void SetReadOnly(const std::vector<std::string>&, const DirectoryEntry&, bool) override {
    RaiseFailure(DosError::PathFileAccess, "ATTRIB");
  }

  SectorImage ReadSector0() override { return volume_->ReadSector0(); }

 private:
  FileIdentity IdentityOf(const FatFile& file) const {
    FileIdentity identity = image_;
    identity.withinImage = file.identity;
    identity.inImage = true;
    return identity;
  }

  FileIdentity image_;
  std::unique_ptr<FatVolume> volume_;
};

}  // namespace

std::unique_ptr<Drive> MakeImageDrive(const std::string& hostPath) {
  return std::make_unique<ImageDrive>(hostPath);
}
