// A directory drive: DOS names looked up component by component in a host directory without
// regard to case (an exact match wins), files created under the upper-case DOS name. The DOS
// read-only attribute is the absence of every write permission bit, enforced here because
// root ignores permission bits. Writes, deletions and attribute changes never follow a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "base/failure.h"
#include "dos/boot_device.h"
#include "dos/drive.h"
#include "dos/wildcards.h"

namespace {

// Serves opens, searches, deletions and attribute changes inside one host directory tree. A path
// is first walked down to the directory holding the file, and the calls on the file are then made
// relative to that directory's descriptor. An open checks the file's type on the opened descriptor
// itself and hands that descriptor on, inside a source for reading or as it is for writing. A
// search yields entries, whose host names later deletions and attribute changes look up again.
// Host errors become DOS failure codes, chosen partly by the purpose of the open.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// The object purposes report under the same name as an ordinary binary read.
const char* OperationOf(OpenPurpose purpose) {
  switch (purpose) {
    case OpenPurpose::Input: return "OpenForInput";
    case OpenPurpose::BinaryRead:
    case OpenPurpose::Object:
    case OpenPurpose::OwnObject: return "OpenForBinaryRead";
    case OpenPurpose::Output: return "OpenForOutput";
  }
  return "Open";
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Mode 0444 is read-only; 0464 is not, since one write bit is enough.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & kWriteBits) == 0; }

// Asked only by OpenForReading, where a missing file is created for BinaryRead and raises 53 for
// the other purposes.
bool NeverCreates(OpenPurpose purpose) { return purpose != OpenPurpose::BinaryRead; }
bool IsObject(OpenPurpose purpose) {
  return purpose == OpenPurpose::Object || purpose == OpenPurpose::OwnObject;
}

bool IsAccessRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The host names of a directory in directory order, read on the descriptor itself.
std::vector<std::string> ListNames(int directory) {
  std::vector<std::string> names;
  // The root's descriptor serves many searches and stands at the end after a listing; without the
  // rewind the next listing would come out empty.
  if (lseek(directory, 0, SEEK_SET) != 0) return names;
  alignas(dirent64) char entries[8192];
  ssize_t got;
  while ((got = getdents64(directory, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      // Records vary in length, so the current one's d_reclen leads to the next.
      at += entry->d_reclen;
    }
  }
  return names;
}

// The host name that a DOS name denotes in the directory: the exact name if present, else the
// first name in directory order equal to it without regard to case.
std::optional<std::string> FindHostName(int directory, const std::string& dosName) {
  struct stat info{};
  // One status call settles an exact match without reading the directory. A link counts under its
  // own name even when its target is gone, so dealing with links is left to the callers.
  if (fstatat(directory, dosName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return dosName;
  std::string wanted = UpperDosName(dosName);
  for (const std::string& name : ListNames(directory)) {
    if (UpperDosName(name) == wanted) return name;
  }
  return std::nullopt;
}

class HostFileSource : public FileSource {
 public:
  HostFileSource(HostDescriptor descriptor, FileIdentity fileIdentity)
      : descriptor_(std::move(descriptor)) {
    // A member of the base class cannot stand in the initializer list, so it is set here.
    identity = fileIdentity;
  }

  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t count) override {
    ssize_t got = ReadFullyAt(descriptor_.Get(), offset, buffer, count);
    if (got < 0) RaiseFailure(DosError::DeviceIoError, "ReadChars");
    return static_cast<size_t>(got);
  }

  uint64_t Length() override {
    // Asked anew at each call, so the length follows a file that grows while it is open.
    struct stat info{};
    if (fstat(descriptor_.Get(), &info) != 0) RaiseFailure(DosError::DeviceIoError, "FileLength");
    return static_cast<uint64_t>(info.st_size);
  }

 private:
  HostDescriptor descriptor_;
};

class DirectoryDrive : public Drive {
 public:
  DirectoryDrive(std::string hostRoot, SectorSource sector0)
      : rootPath_(std::move(hostRoot)), sector0_(std::move(sector0)) {}

  // Finds the host name, creates the file if the purpose allows it, and opens it. A link in the
  // last component is followed for every purpose but OwnObject.
  std::unique_ptr<FileSource> OpenForReading(const std::vector<std::string>& path,
                                             OpenPurpose purpose) override {
    const char* operation = OperationOf(purpose);
    const OpenedDirectory directory = OpenDirectory(path, operation);
    std::optional<std::string> name = FindHostName(directory.Get(), path.back());
    if (!name) {
      if (NeverCreates(purpose)) RaiseFailure(DosError::FileNotFound, operation);
      name = CreateEmpty(directory.Get(), path.back(), purpose);
    }
    const int noLink = purpose == OpenPurpose::OwnObject ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. What was opened is judged only
    // afterwards, by fstat.
    HostDescriptor file(openat(directory.Get(), name->c_str(),
                               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noLink));
    if (!file) {
      // A file gone since its name was found is missing; a link where a file of the
      // program's own should be is no such file.
      if (IsObject(purpose) && errno == ENOENT) RaiseFailure(DosError::FileNotFound, operation);
      if (purpose == OpenPurpose::OwnObject && errno == ELOOP) {
        RaiseFailure(DosError::FileNotFound, operation);
      }
      RaiseOpenFailure(errno, purpose);
    }
    struct stat info{};
    if (fstat(file.Get(), &info) != 0) RaiseFailure(DosError::DeviceIoError, operation);
    if (!S_ISREG(info.st_mode)) {
      RaiseFailure(
          purpose == OpenPurpose::OwnObject ? DosError::FileNotFound : DosError::PathFileAccess,
          operation);
    }
    // Non-blocking mode was wanted for the open alone, so it is cleared again.
    fcntl(file.Get(), F_SETFL, O_RDONLY);
    return std::make_unique<HostFileSource>(std::move(file), IdentityOf(info));
  }

  OutputFile OpenForWriting(const std::vector<std::string>& path) override {
    const char* operation = OperationOf(OpenPurpose::Output);
    const OpenedDirectory directory = OpenDirectory(path, operation);
    std::optional<std::string> name = FindHostName(directory.Get(), path.back());
    bool created = !name;
    if (created) name = CreateEmpty(directory.Get(), path.back(), OpenPurpose::Output);
    struct stat before{};
    // The state of the name itself, without following a link. It serves the type and read-only
    // checks and gives the identity that the opened file must match.
    if (fstatat(directory.Get(), name->c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      RaiseOpenFailure(errno, OpenPurpose::Output);
    }
    if (!S_ISREG(before.st_mode)) RaiseFailure(DosError::PathFileAccess, operation);
    // A file created just now is exempt, as the umask may have left it without write bits.
    if (!created && IsReadOnly(before)) RaiseFailure(DosError::PathFileAccess, operation);
    HostDescriptor file(openat(directory.Get(), name->c_str(),
                               O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!file) RaiseOpenFailure(errno, OpenPurpose::Output);
    struct stat info{};
    if (fstat(file.Get(), &info) != 0) RaiseFailure(DosError::DeviceIoError, operation);
    // Between the status call and the open the name may have come to denote another file, whose
    // read-only state was not looked at. Only the inode checked above is accepted.
    if (!S_ISREG(info.st_mode) || IdentityOf(info) != IdentityOf(before)) {
      RaiseFailure(DosError::PathFileAccess, operation);
    }
    fcntl(file.Get(), F_SETFL, O_WRONLY);
    return OutputFile{std::move(file), IdentityOf(info)};
  }

  std::vector<DirectoryEntry> FindFiles(const std::vector<std::string>& directoryPath,
                                        const std::string& pattern) override {
    const OpenedDirectory directory = OpenDirectoryAt(directoryPath, "DeleteFiles");
    std::vector<DirectoryEntry> found;
    for (const std::string& name : ListNames(directory.Get())) {
      if (!MatchesDosPattern(pattern, name)) continue;
      struct stat info{};
      // A name that has vanished since the listing is passed over, not reported.
      if (fstatat(directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      bool isLink = S_ISLNK(info.st_mode);
      // Links stay in the result, marked by isLink, while directories, devices and the like are
      // left out.
      if (!isLink && !S_ISREG(info.st_mode)) continue;
      found.push_back(DirectoryEntry{.dosName = UpperDosName(name),
                                     .hostName = name,
                                     .readOnly = IsReadOnly(info),
                                     .isLink = isLink,
                                     .identity = IdentityOf(info)});
    }
    return found;
  }

  void DeleteFile(const std::vector<std::string>& directoryPath,
                  const DirectoryEntry& entry) override {
    const OpenedDirectory directory = OpenDirectoryAt(directoryPath, "DeleteFiles");
    // The entry may be old by now, so the state is read afresh; a file gone meanwhile raises 53.
    struct stat info = CurrentState(directory.Get(), entry, "DeleteFiles");
    // Unlinking asks for write permission on the directory, not on the file, so the host alone
    // would let a read-only file be deleted.
    if (S_ISLNK(info.st_mode) || IsReadOnly(info)) {
      RaiseFailure(DosError::PathFileAccess, "DeleteFiles");
    }
    if (unlinkat(directory.Get(), entry.hostName.c_str(), 0) == 0) return;
    RaiseFailure(IsAccessRefusal(errno) || errno == EBUSY ? DosError::PathFileAccess
                                                          : DosError::FileNotFound,
                 "DeleteFiles");
  }

  void SetReadOnly(const std::vector<std::string>& directoryPath, const DirectoryEntry& entry,
                   bool readOnly) override {
    const OpenedDirectory directory = OpenDirectoryAt(directoryPath, "ATTRIB");
    struct stat info = CurrentState(directory.Get(), entry, "ATTRIB");
    // The fchmodat below follows links, so a link must be refused before it or its target would be
    // changed.
    if (S_ISLNK(info.st_mode)) RaiseFailure(DosError::PathFileAccess, "ATTRIB");
    // The mask drops the file type and keeps the permission, set-id and sticky bits. Mode 0644
    // becomes 0444 when made read-only and, under umask 022, 0644 again when that is undone.
    mode_t mode = info.st_mode & 07777;
    mode = readOnly ? (mode & ~kWriteBits) : (mode | WriteBitsAllowedByUmask());
    if (fchmodat(directory.Get(), entry.hostName.c_str(), mode, 0) != 0) {
      RaiseFailure(DosError::PathFileAccess, "ATTRIB");
    }
  }

  SectorImage ReadSector0() override {
    if (sector0_) return sector0_();
    return ReadBootDeviceSector0(rootPath_);
  }

 private:
  // A directory of the drive for the *at calls: the root, which the drive holds open for its
  // life, or a directory below it, opened for the caller.
  struct OpenedDirectory {
    HostDescriptor below;  // none for the root
    int descriptor;
    int Get() const { return descriptor; }
  };

  // The directory holding the last component of path.
  OpenedDirectory OpenDirectory(const std::vector<std::string>& path, const char* operation) {
    // The path must not be empty. SUB, NAME.EXT gives the list SUB; a lone file name gives an
    // empty list, which means the root.
    return OpenDirectoryAt({path.begin(), path.end() - 1}, operation);
  }

  // Walks down from the root, matching each component by FindHostName. A component that is missing
  // or is no directory raises 76.
  OpenedDirectory OpenDirectoryAt(const std::vector<std::string>& components,
                                  const char* operation) {
    // Opened at first use and then kept, so a relative root stays bound to the directory it meant
    // at that time. After a failed open the next call tries again.
    if (!root_) root_ = HostDescriptor(open(rootPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_) RaiseFailure(DosError::PathNotFound, operation);
    OpenedDirectory directory{HostDescriptor(), root_.Get()};
    for (const std::string& component : components) {
      std::optional<std::string> name = FindHostName(directory.Get(), component);
      if (!name) RaiseFailure(DosError::PathNotFound, operation);
      HostDescriptor next(openat(directory.Get(), name->c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!next) RaiseFailure(DosError::PathNotFound, operation);
      // The parent's descriptor has served its openat by now and may be replaced. The plain
      // descriptor must follow, or the next component would be looked up in the old directory.
      directory.below = std::move(next);
      directory.descriptor = directory.below.Get();
    }
    return directory;
  }

  // Creates a missing file, empty, under the upper-case name; returns that name.
  static std::string CreateEmpty(int directory, const std::string& dosName, OpenPurpose purpose) {
    std::string name = UpperDosName(dosName);
    // O_EXCL refuses a name that has appeared since the search, which then raises 75. The
    // descriptor is closed at once because the callers open the file again in their own mode.
    int file = openat(directory, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (file < 0) RaiseCreateFailure(errno, purpose);
    close(file);
    return name;
  }

  static struct stat CurrentState(int directory, const DirectoryEntry& entry,
                                  const char* operation) {
    struct stat info{};
    if (fstatat(directory, entry.hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      RaiseFailure(DosError::FileNotFound, operation);
    }
    return info;
  }

  static mode_t WriteBitsAllowedByUmask() {
    // The mask can be read only by setting it, so it is put back at once. Umask 022 leaves 0200
    // and 002 leaves 0220; if no write bit is left, the owner's is given, as the file would
    // otherwise stay read-only.
    mode_t mask = umask(0);
    umask(mask);
    mode_t bits = kWriteBits & ~mask;
    return bits == 0 ? S_IWUSR : bits;
  }

  // ELOOP is what O_NOFOLLOW reports for a link. Errors not singled out depend on the purpose: a
  // file that vanished before the open raises 53 for Input but 75 for BinaryRead.
  [[noreturn]] static void RaiseOpenFailure(int error, OpenPurpose purpose) {
    const char* operation = OperationOf(purpose);
    if (error == ETXTBSY) RaiseFailure(DosError::PermissionDenied, operation);
    if (IsAccessRefusal(error) || error == EISDIR || error == ELOOP) {
      RaiseFailure(DosError::PathFileAccess, operation);
    }
    if (error == EIO) RaiseFailure(DosError::DeviceIoError, operation);
    RaiseFailure(purpose == OpenPurpose::Output  ? DosError::CannotCreate
                 : purpose == OpenPurpose::Input ? DosError::FileNotFound
                                                 : DosError::PathFileAccess,
                 operation);
  }

  // A full disk or an exhausted quota raises CannotCreate for either purpose; other unlisted
  // errors do so only for Output.
  [[noreturn]] static void RaiseCreateFailure(int error, OpenPurpose purpose) {
    const char* operation = OperationOf(purpose);
    if (error == ENOSPC || error == EDQUOT) RaiseFailure(DosError::CannotCreate, operation);
    if (IsAccessRefusal(error) || error == EEXIST) {
      RaiseFailure(DosError::PathFileAccess, operation);
    }
    RaiseFailure(purpose == OpenPurpose::Output ? DosError::CannotCreate : DosError::PathFileAccess,
                 operation);
  }

  std::string rootPath_;
  HostDescriptor root_;
  SectorSource sector0_;
};

}  // namespace

std::unique_ptr<Drive> MakeDirectoryDrive(std::string hostRoot, SectorSource sector0) {
  return std::make_unique<DirectoryDrive>(std::move(hostRoot), std::move(sector0));
}
