// Whole runs of the program in-process: a temporary current directory holding a copy of the
// sealed program, drive C: a temporary directory whose logical sector 0 is a fixed picture
// (or unreadable), the built-in command interpreter, and the test console with a clock that
// moves on at every reading (so the pause after an installation takes no time).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "console/console.h"
#include "base/failure.h"
#include "console/screen.h"
#include "console/test_console.h"
#include "data/byte_code.h"
#include "data/notice.h"
#include "data/sha256.h"
#include "dos/channels.h"
#include "dos/drive.h"
#include "dos/drive_for_test.h"
#include "run/program.h"
#include "support/codes.h"

namespace kxsupport {

namespace fs = std::filesystem;

using Bytes = std::string;  // file contents, byte for byte

inline Bytes ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const fs::path& path, const Bytes& bytes) {
  if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The DOS read-only attribute: no write permission bit at all.
inline bool IsReadOnly(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

inline void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

using kxcodes::RecordOf;

// A notice that no installation of this program writes (another copy's, or one from before
// the notice carried digests): the data file is verified by its codes alone.
inline const std::string kForeignNotice = " Integrity data of the DOS objects. ";

// The notice an installation writes for these objects, in list order, the first system file
// read under the given name; or, for DigestBinding::BytesAlone, the notice of an installation
// made before the digests bound the names.
inline std::string NoticeOf(const Bytes& bootSector, const Bytes& firstSystemFile,
                            const Bytes& secondSystemFile, const Bytes& commandInterpreter,
                            const std::string& firstSystemFileName = "C:\\IO.SYS",
                            DigestBinding binding = DigestBinding::NameAndBytes) {
  ObjectDigests digests;
  const Bytes* objects[] = {&bootSector, &firstSystemFile, &secondSystemFile, &commandInterpreter};
  const std::string names[] = {"BOOTSECT.DAT", firstSystemFileName, "C:\\MSDOS.SYS",
                               "C:\\COMMAND.COM"};
  for (size_t i = 0; i < digests.size(); ++i) {
    digests[i] = BoundObjectDigest(binding, names[i], Sha256Of(*objects[i]));
  }
  return DigestNotice(digests, binding);
}

// A made-up boot sector: a jump, bytes of one- and two-character codes, and 55h at offset 510;
// each test's picture sets its own last byte and neighbours on top of it.
inline Bytes PatternedBootSector() {
  Bytes sector(512, '\0');
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  sector[0] = '\xEB';
  sector[1] = '\x3C';
  sector[2] = '\x90';
  sector[510] = '\x55';
  return sector;
}

// The whole row as UTF-8 with its trailing blanks removed.
inline std::string RowAt(int row) {
  std::string text = CurrentScreen().TextOfRows(row, row);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

inline int ColourAt(int row, int column) { return CurrentScreen().AttributeAt(row, column); }

enum class SectorZero { Readable, Unreadable };

class InProcessRun : public ::testing::Test {
 protected:
  // The folders and the program; the test's own fixture puts the objects and the boot sector.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kx-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    drive_ = root_ / "drive";
    fs::create_directories(work_);
    fs::create_directories(drive_);
    previousDirectory_ = fs::current_path();
    fs::current_path(work_);
    fs::copy_file(KX_PROGRAM, work_ / "KX-SHW.EXE");
    unsetenv("COMSPEC");
  }

  void TearDown() override {
    if (HasFailure() && !lastScreen_.empty()) std::cout << "Screen after the last run:\n" << lastScreen_;
    unsetenv("COMSPEC");
    ResetFileLayer();
    SetDriveCForTest(nullptr);
    fs::current_path(previousDirectory_);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  // Makes the file layer, drive C: and the console ready as at the start of a run.
  void PrepareRun(std::string keys, TestInput input = TestInput::EndsWithKeys) {
    auto clock = std::make_shared<float>(1000.0f);
    UseTestConsole(std::move(keys), input, [clock] { return *clock += 0.25f; });
    ResetFileLayer();
    SetDriveCForTest(MakeDirectoryDrive(drive_.string(), SectorZeroSource()));
  }

  // One whole run with the given keys; returns the exit code.
  int Run(std::string keys = "", TestInput input = TestInput::EndsWithKeys) {
    PrepareRun(std::move(keys), input);
    const int exitCode = RunProgram();
    lastScreen_ = CurrentScreen().TextOfRows(1, 24);  // shown with any failure that follows
    return exitCode;
  }

  SectorSource SectorZeroSource() const {
    if (sectorZero_ == SectorZero::Unreadable) {
      return []() -> SectorImage { RaiseFailure(DosError::DeviceIoError, "ReadSector0"); };
    }
    const Bytes sector = bootSector_;
    return [sector] {
      SectorImage image{};
      std::copy(sector.begin(), sector.end(), image.begin());
      return image;
    };
  }

  void PutObject(const std::string& name, const Bytes& bytes) {
    WriteHostFile(drive_ / name, bytes);
  }
  Bytes Object(const std::string& name) const { return ReadHostFile(drive_ / name); }
  void RemoveObject(const std::string& name) { fs::remove(drive_ / name); }
  void PutWorkFile(const std::string& name, const Bytes& bytes) {
    WriteHostFile(work_ / name, bytes);
  }
  bool InWork(const std::string& name) const { return fs::exists(work_ / name); }
  Bytes WorkFile(const std::string& name) const { return ReadHostFile(work_ / name); }

  fs::path root_;
  fs::path work_;
  fs::path drive_;
  fs::path previousDirectory_;
  Bytes bootSector_;
  SectorZero sectorZero_ = SectorZero::Readable;
  std::string lastScreen_;
};

}  // namespace kxsupport
