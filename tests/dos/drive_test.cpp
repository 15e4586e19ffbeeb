// Drive C: on the host: a directory drive chosen by KX_DRIVE_C or given by a test, the
// file system of the current directory when the variable is unset, and a read-only FAT image.
#include "dos/drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/channels.h"
#include "dos/wildcards.h"
#include "dos_fixture.h"
#include "support/host_tools.h"

namespace {

// Sets or unsets KX_DRIVE_C for one test and puts the old value back.
class DriveCEnvironment {
 public:
  // The old value is copied because a later setenv may invalidate the pointer from getenv. The
  // separate flag keeps an unset variable apart from one set to an empty string.
  DriveCEnvironment() {
    const char* old = std::getenv("KX_DRIVE_C");
    if (old != nullptr) saved_ = old;
    hadValue_ = old != nullptr;
  }
  ~DriveCEnvironment() {
    if (hadValue_) setenv("KX_DRIVE_C", saved_.c_str(), 1);
    else unsetenv("KX_DRIVE_C");
    // Resets after the variable is restored, so a drive chosen from the test's value does not
    // outlive it.
    ResetFileLayer();
  }
  void Set(const std::string& value) {
    setenv("KX_DRIVE_C", value.c_str(), 1);
    // The variable is consulted again only after a reset, so changing it without this would leave
    // an already chosen drive in use.
    ResetFileLayer();
  }
  void Unset() {
    unsetenv("KX_DRIVE_C");
    ResetFileLayer();
  }

 private:
  std::string saved_;
  bool hadValue_ = false;
};

using DriveTest = TempDirectoryTest;

// Meant for binary channels, where reading past the end raises no failure but turns AtEnd true.
// The end is therefore tested after each read and that last result is dropped: for "io system"
// nine reads are appended and the tenth ends the loop. An empty file gives an empty string.
std::string ReadAll(int channel) {
  std::string all;
  for (;;) {
    std::string byte = ReadChars(channel, 1);
    if (AtEnd(channel)) return all;
    all += byte;
  }
}

TEST_F(DriveTest, SystemFilesAreFoundOnADirectoryDriveWithoutRegardToCase) {
  std::filesystem::create_directories("drive/dos");
  WriteHostFile("drive/io.sys", "io system");
  WriteHostFile("drive/dos/Command.com", "shell");
  SetDriveCForTest(MakeDirectoryDrive((Directory() / "drive").string()));
  OpenForBinaryRead("C:\\IO.SYS", 10);
  EXPECT_EQ(ReadAll(10), "io system");
  OpenForInput("C:\\DOS\\COMMAND.COM", 11);
  EXPECT_EQ(ReadChars(11, 5), "shell");
  OpenForInput("\\io.sys", 12);  // the current drive is C:
  EXPECT_EQ(ReadChars(12, 2), "io");
  // A missing file in an existing directory gives 53, while a missing directory on the way gives
  // 76.
  EXPECT_EQ(FailureOf([] { OpenForInput("C:\\MSDOS.SYS", 13); }), 53);
  EXPECT_EQ(FailureOf([] { OpenForInput("C:\\NODIR\\MSDOS.SYS", 13); }), 76);
  // On the host this path would lead back to the existing io.sys, so the 64 shows that the parent
  // step itself is refused.
  EXPECT_EQ(FailureOf([] { OpenForInput("C:\\..\\drive\\IO.SYS", 13); }), 64)
      << "no name leaves the drive";
}

TEST_F(DriveTest, KxDriveCChoosesTheDirectoryAtTheNextReset) {
  DriveCEnvironment environment;
  std::filesystem::create_directory("one");
  std::filesystem::create_directory("two");
  WriteHostFile("one/IO.SYS", "first");
  WriteHostFile("two/IO.SYS", "second");
  environment.Set((Directory() / "one").string());
  OpenForInput("C:\\IO.SYS", 1);
  EXPECT_EQ(ReadChars(1, 5), "first");
  CloseFile(1);
  // Calls setenv directly instead of environment.Set, which would also reset the layer and hide
  // that the first choice persists. The destructor of environment still restores the old value.
  setenv("KX_DRIVE_C", (Directory() / "two").c_str(), 1);
  OpenForInput("C:\\IO.SYS", 1);
  EXPECT_EQ(ReadChars(1, 5), "first") << "the drive stays chosen during a run";
  CloseFile(1);
  ResetFileLayer();
  OpenForInput("C:\\IO.SYS", 1);
  EXPECT_EQ(ReadChars(1, 6), "second");
}

TEST_F(DriveTest, KxDriveCNamingNothingUsableFailsWith76) {
  DriveCEnvironment environment;
  // Setting an unusable path raises nothing here; the 76 appears only when a C: path is opened.
  environment.Set((Directory() / "missing").string());
  EXPECT_EQ(FailureOf([] { OpenForInput("C:\\IO.SYS", 1); }), 76);
  OpenForOutput("LOCAL.TXT", 1);  // bare names do not need drive C:
}

TEST_F(DriveTest, WithoutKxDriveCTheCurrentDirectorysFileSystemIsDriveC) {
  DriveCEnvironment environment;
  environment.Unset();
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::path mount = here;
  struct stat mine{};
  ASSERT_EQ(stat(here.c_str(), &mine), 0);
  // Climbs while the parent has the same device number, so mount ends as the topmost directory of
  // this file system. If /tmp is its own mount and the test runs in /tmp/KXa1b2c3, mount becomes
  // /tmp and the DOS path C:\KXa1b2c3\HERE.TXT. The root is its own parent, so the loop needs the
  // explicit stop there.
  for (std::filesystem::path up = here.parent_path(); ; up = up.parent_path()) {
    struct stat above{};
    if (stat(up.c_str(), &above) != 0 || above.st_dev != mine.st_dev) break;
    mount = up;
    if (up == up.root_path()) break;
  }
  std::string dosPath = "C:";
  for (const auto& part : std::filesystem::relative(here, mount)) {
    // The relative path is a single "." when the current directory is itself the mount point.
    if (part == ".") continue;
    // The temporary directory's own name fits 8.3, but its parents depend on the host, so the test
    // is skipped where one of them cannot be written as a DOS name.
    if (!IsValidDosName(part.string(), Wildcards::Refused)) GTEST_SKIP() << "no 8.3 path here";
    dosPath += '\\';
    dosPath += part.string();
  }
  dosPath += "\\HERE.TXT";
  if (dosPath.size() > 79) GTEST_SKIP() << "path too long for DOS";
  WriteHostFile("HERE.TXT", "found");
  OpenForInput(dosPath, 1);
  EXPECT_EQ(ReadChars(1, 5), "found");
  // Channel 1 holds the file under its C: path, so the 55 for the bare name shows that open files
  // are compared by identity and not by spelling.
  EXPECT_EQ(FailureOf([&] { OpenForOutput("HERE.TXT", 2); }), 55)
      << "both names denote one file";
}

TEST_F(DriveTest, ASuppliedSectorSourceIsSectorZeroOfADirectoryDrive) {
  SectorImage sector{};
  // Marks at the first and last byte of the 512 make a shifted or shortened copy compare unequal.
  sector[0] = 0xEB;
  sector[511] = 0xAA;
  SetDriveCForTest(MakeDirectoryDrive(Directory().string(), [sector] { return sector; }));
  EXPECT_EQ(DriveC().ReadSector0(), sector);
}

TEST_F(DriveTest, AFileSystemWithoutABlockDeviceHasNoReadableSectorZero) {
  // The proc file system is produced by the kernel and has no disk behind it, so there is no
  // sector to read.
  std::unique_ptr<Drive> processes = MakeDirectoryDrive("/proc");
  EXPECT_EQ(FailureOf([&] { processes->ReadSector0(); }), 57);
}

// --- Image drive ---------------------------------------------------------------------------

bool Shell(const std::string& command) {
  // The tools' output is discarded and only a zero exit status counts as success. Relative names
  // in a command resolve in the test's temporary directory.
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class ImageDriveTest : public TempDirectoryTest {
 protected:
  void SetUp() override {
    // Must come first: it makes the temporary directory current, and the commands below create and
    // use C.IMG by relative name.
    TempDirectoryTest::SetUp();
    for (const char* tool : {"mkfs.fat", "mcopy", "mattrib"}) RequireHostTool(tool);
    // The explicit length of 8 is needed because the literal contains a zero byte and would
    // otherwise end after three characters. The 0x1A is the DOS end-of-text mark, which the text
    // and binary reads treat differently.
    WriteHostFile("io.src", std::string("IO\x1A\0data", 8));
    // The size is in 1024-byte blocks, giving an image of 1,474,560 bytes.
    ASSERT_TRUE(Shell("mkfs.fat -C -F 12 C.IMG 1440"));
    ASSERT_TRUE(Shell("mcopy -i C.IMG io.src ::IO.SYS"));
    // The attributes go on after the copy, since the file has to exist in the image first.
    ASSERT_TRUE(Shell("mattrib -i C.IMG +r +h +s ::IO.SYS"));
    environment_.Set((Directory() / "C.IMG").string());
  }
  // As a fixture member it is destroyed after TearDown, so the variable keeps pointing at the
  // image for the whole test.
  DriveCEnvironment environment_;
};

TEST_F(ImageDriveTest, FilesAreReadFromTheVolume) {
  OpenForBinaryRead("C:\\io.sys", 10);
  EXPECT_EQ(ReadAll(10), std::string("IO\x1A\0data", 8))
      << "hidden, system and read-only files open";
  // The length counts all eight bytes, including those after the 0x1A.
  EXPECT_EQ(FileLength(10), 8);
  OpenForInput("C:\\IO.SYS", 11);
  EXPECT_EQ(ReadChars(11, 2), "IO");
  // The text channel ends at the 0x1A, so after "IO" the next read fails with 62 although the file
  // has more bytes.
  EXPECT_EQ(FailureOf([] { ReadChars(11, 1); }), 62);
}

TEST_F(ImageDriveTest, NothingOnItCanBeWrittenCreatedOrDeleted) {
  std::string before = ReadHostFile("C.IMG");
  EXPECT_EQ(FailureOf([] { OpenForOutput("C:\\IO.SYS", 1); }), 75);
  EXPECT_EQ(FailureOf([] { OpenForOutput("C:\\NEW.SYS", 1); }), 75);
  // A binary open of an absent name is refused like a creation, with 75, while the input open
  // below reports 53.
  EXPECT_EQ(FailureOf([] { OpenForBinaryRead("C:\\NEW.SYS", 1); }), 75);
  EXPECT_EQ(FailureOf([] { DeleteFiles("C:\\IO.SYS"); }), 75);
  // A name without a match still gives 53, so the search comes before the refusal to write.
  EXPECT_EQ(FailureOf([] { DeleteFiles("C:\\NEW.SYS"); }), 53);
  EXPECT_EQ(FailureOf([] { OpenForInput("C:\\NEW.SYS", 1); }), 53);
  EXPECT_EQ(ReadHostFile("C.IMG"), before);
}

TEST_F(ImageDriveTest, AFileOfTheImageOpenOnAChannelIsKnownUnderAnyName) {
  OpenForInput("C:\\IO.SYS", 1);
  // Without the open channel this deletion gives 75, so the open-file check takes precedence over
  // the read-only volume.
  EXPECT_EQ(FailureOf([] { DeleteFiles("C:\\io.sys"); }), 55);
}

TEST_F(ImageDriveTest, SectorZeroIsTheImagesBootSector) {
  std::string image = ReadHostFile("C.IMG");
  SectorImage sector = DriveC().ReadSector0();
  // Compares with the raw first 512 bytes of the image file, not with anything read through the
  // FAT volume.
  EXPECT_EQ(std::string(sector.begin(), sector.end()), image.substr(0, 512));
}

// A file with bytes is cut to nothing, an empty one stays empty, and a descriptor the host
// will not let cut (open for reading only) reports it.
TEST_F(DriveTest, CutToLengthZeroEmptiesAFileAndReportsARefusal) {
  WriteHostFile("FULL.TXT", "some bytes");
  WriteHostFile("EMPTY.TXT", "");
  for (const char* name : {"FULL.TXT", "EMPTY.TXT"}) {
    // Opened without O_TRUNC, so the bytes are still there and only CutToLengthZero can remove
    // them.
    HostDescriptor file(open(name, O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(file) << name;
    EXPECT_TRUE(CutToLengthZero(file.Get())) << name;
    EXPECT_EQ(std::filesystem::file_size(name), 0u) << name;
  }
  WriteHostFile("READ.TXT", "kept");
  // The host refuses to truncate through a read-only descriptor, so the function must return false
  // and leave all four bytes in place.
  HostDescriptor reading(open("READ.TXT", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reading);
  EXPECT_FALSE(CutToLengthZero(reading.Get()));
  EXPECT_EQ(std::filesystem::file_size("READ.TXT"), 4u);
}

}  // namespace
