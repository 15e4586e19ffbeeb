// Whole runs of the sealed program under host faults: a run directory holding a copy of the
// program, drive C: as a FAT image or a directory, data files recorded here byte for byte,
// snapshots of whole directory trees (names, modes, bytes) to prove that nothing was changed,
// and small generated shell scripts that start the program with limits or as another user.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/codes.h"
#include "support/pty_run.h"
#include "support/test_drive.h"
#include "support/transcript.h"

namespace faults {

namespace fs = std::filesystem;

constexpr unsigned kImageKiB = 16384;  // room for 8 MB of objects on FAT16
constexpr uid_t kOrdinaryUser = 65534;  // nobody/nogroup on Debian
constexpr const char* kDataFile = "KX-DAT.DAT";
constexpr const char* kProgramFile = "KX-SHW.EXE";

inline const std::string kDiskFull = "Unexpected error ( 61 )! Program aborted! See Users Manual!";
inline const std::string kIoError = "Unexpected error ( 57 )! Program aborted! See Users Manual!";
inline const std::string kAccessDenied =
    "Unexpected error ( 75 )! Program aborted! See Users Manual!";
inline const std::string kHeaderRefused =
    "Data file invalid or from version 1.0! Program aborted! See Users Manual!";
inline const std::string kShortDataFile = "Data file invalid! Program aborted! See Users Manual!";
inline const std::string kNoBootSector =
    "Required DOS file not found! Program aborted! See Users Manual!";
inline const std::string kVerified = "Verified successfully!";

// A whole file, read in one piece (drive images are megabytes).
inline std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// What the installation writes for these objects (boot sector image first): the length
// header, one record per object, and a 36-character notice.
inline std::string RecordedDataFile(const std::vector<std::string>& objects) {
  std::string body = "       O";
  for (const std::string& object : objects) body += kxcodes::RecordOf(object);
  body += std::string(36, '-');
  std::string length = kxcodes::PrintfHex(body.size());
  body.replace(0, length.size(), length);
  return body;
}

// Every entry below a directory, by relative path: its mode, and its bytes or link target.
using TreeSnapshot = std::map<std::string, std::string>;

inline TreeSnapshot Snapshot(const fs::path& root) {
  TreeSnapshot tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::ostringstream what;
    what << std::oct << info.st_mode << ' ';
    if (S_ISLNK(info.st_mode)) what << "-> " << fs::read_symlink(entry.path()).string();
    if (S_ISREG(info.st_mode)) what << FileBytes(entry.path());
    tree[entry.path().lexically_relative(root).string()] = what.str();
  }
  return tree;
}

// Names only, for failure messages that would otherwise print megabytes.
inline std::string Names(const TreeSnapshot& tree) {
  std::string names;
  for (const auto& [name, what] : tree) names += name + " (" + what.substr(0, what.find(' ')) + ") ";
  return names;
}

// An executable shell script; `body` follows the "#!/bin/sh" line.
inline std::string WriteScript(const fs::path& path, const std::string& body) {
  WriteHostBytes(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path.string();
}

// A place for one scenario: `run/` is the current directory of the program (with its own
// copy of the program), `drive/` holds drive C:'s image or files, `elsewhere/` anything else.
class Scene {
 public:
  Scene() {
    fs::create_directories(RunDirectory());
    fs::create_directories(Drive());
    fs::create_directories(Elsewhere());
    fs::copy_file(KX_PROGRAM, RunDirectory() / kProgramFile);
  }

  fs::path Root() const { return root_.Path(); }
  fs::path RunDirectory() const { return Root() / "run"; }
  fs::path Drive() const { return Root() / "drive"; }
  fs::path Elsewhere() const { return Root() / "elsewhere"; }
  fs::path RunFile(const std::string& name) const { return RunDirectory() / name; }

  // Drive C: as an image holding these files; returns the objects in the order recorded.
  std::vector<std::string> MakeImage(const std::vector<DriveFile>& files) {
    image_ = std::make_unique<FatImage>((Drive() / "c.img").string(), FatImageShape{16, kImageKiB});
    image_->Add(files);
    driveC_ = image_->Path();
    std::vector<std::string> objects{image_->BootSector()};
    for (const DriveFile& file : files) objects.push_back(file.bytes);
    return objects;
  }
  FatImage& Image() { return *image_; }

  // Drive C: as a directory holding these files.
  void MakeDirectoryDrive(const std::vector<DriveFile>& files) {
    for (const DriveFile& file : files) WriteHostBytes(Drive() / file.name, file.bytes);
    driveC_ = Drive().string();
  }

  // The data file a completed installation leaves: recorded, then read-only.
  void Record(const std::vector<std::string>& objects) {
    WriteHostBytes(RunFile(kDataFile), RecordedDataFile(objects));
    fs::permissions(RunFile(kDataFile), fs::perms::owner_read | fs::perms::group_read |
                                            fs::perms::others_read);
  }

  // Everything in the scene readable by the ordinary user, and `run/` (and the data file)
  // owned by that user, as a user's own directory is.
  void HandToOrdinaryUser() {
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add |
                                                                fs::perm_options::nofollow);
      if (entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::others_exec, fs::perm_options::add);
      }
    }
    fs::permissions(Root(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    OwnByOrdinaryUser(RunDirectory());
    for (const auto& entry : fs::directory_iterator(RunDirectory())) OwnByOrdinaryUser(entry);
  }

  ProgramOptions Options(const std::string& program = {}) const {
    ProgramOptions options;
    options.program = program.empty() ? RunFile(kProgramFile).string() : program;
    options.workingDirectory = RunDirectory().string();
    options.environment = {{"KX_DRIVE_C", driveC_}, {"COMSPEC", comspec_}};
    return options;
  }

  // A wrapper that starts the program of the run directory behind `prefix`, e.g. prlimit.
  std::string Wrapper(const std::string& name, const std::string& prefix) const {
    return WriteScript(Root() / name, "exec " + prefix + " ./" + kProgramFile + "\n");
  }
  std::string AsOrdinaryUser() const {
    return Wrapper("as-user.sh", "setpriv --reuid=" + std::to_string(kOrdinaryUser) +
                                     " --regid=" + std::to_string(kOrdinaryUser) +
                                     " --clear-groups");
  }

  // A command interpreter that does what the program's command lines ask on DOS: DEBUG
  // writes the given boot sector picture as BOOTSECT.DAT, ATTRIB sets or clears write bits.
  void UseCommandInterpreter(const std::string& bootSector) {
    WriteHostBytes(Elsewhere() / "bootsect.pic", bootSector);
    comspec_ = WriteScript(Root() / "comspec.sh",
                           "case \"$2\" in\n"
                           "  DEBUG*) cp '" + (Elsewhere() / "bootsect.pic").string() +
                               "' BOOTSECT.DAT ;;\n"
                           "  'ATTRIB +R'*) chmod a-w KX-DAT.DAT KX-SHW.EXE ;;\n"
                           "  'ATTRIB -R'*) chmod u+w KX-DAT.DAT ;;\n"
                           "esac\n");
  }

 private:
  static void OwnByOrdinaryUser(const fs::path& path) {
    if (lchown(path.c_str(), kOrdinaryUser, kOrdinaryUser) != 0) {
      ADD_FAILURE() << "cannot hand " << path << " to the ordinary user";
    }
  }

  TemporaryDirectory root_{"kx-faults"};
  std::unique_ptr<FatImage> image_;
  std::string driveC_;
  std::string comspec_;  // empty: the built-in interpreter
};

// The three files of a DOS drive, each of `size` bytes (0: the usual tens of KB).
inline std::vector<DriveFile> DosFiles(size_t size = 0) {
  if (size == 0) return MadeUpDosFiles();
  return {{"IO.SYS", MadeUpBytes(size, 1)},
          {"MSDOS.SYS", MadeUpBytes(size, 2)},
          {"COMMAND.COM", MadeUpBytes(size, 3), FileMarks::Ordinary}};
}

inline bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace faults
