// An ordinary user meets files it may not read and a current directory it may not write:
// a protected object or the data file without read permission, a boot sector the user cannot
// load, a first or a later run in a read-only directory. Each ends with its line on row 23, and neither the
// objects nor the data file change. The program runs as user nobody (the tests run as root).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "faults/fault_run.h"

namespace faults {
namespace {

enum class Arrangement {
  CommandInterpreterUnreadable,  // drive C: a directory, COMMAND.COM of mode 000
  SystemFileUnreadable,          // drive C: a directory, IO.SYS of mode 000
  DataFileUnreadable,            // drive C: a directory, KX-DAT.DAT of mode 000, not the user's
  BootSectorUnreadable,          // drive C: a directory, its device not readable by the user
  CurrentDirectoryReadOnly,      // drive C: an image
};

struct PermissionCase {
  const char* name;
  Arrangement arrangement;
  bool installed;  // a recorded data file is in place
  std::string answer;
};

void PrintTo(const PermissionCase& permission, std::ostream* out) { *out << permission.name; }
std::string PrintCase(const ::testing::TestParamInfo<PermissionCase>& info) {
  return info.param.name;
}

class Permission : public ::testing::TestWithParam<PermissionCase> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the program as another user";
  }
};

TEST_P(Permission, EndsWithItsLineAndChangesNothing) {
  const PermissionCase& param = GetParam();
  Scene scene;
  std::vector<std::string> objects;
  std::string bootSector = MadeUpBytes(512, 9);
  if (param.arrangement == Arrangement::CurrentDirectoryReadOnly) {
    objects = scene.MakeImage(DosFiles());
  } else {
    std::vector<DriveFile> files = DosFiles();
    scene.MakeDirectoryDrive(files);
    objects = {bootSector, files[0].bytes, files[1].bytes, files[2].bytes};
    if (param.arrangement != Arrangement::BootSectorUnreadable) {
      scene.UseCommandInterpreter(bootSector);
    }
  }
  if (param.installed) scene.Record(objects);
  scene.HandToOrdinaryUser();
  if (param.arrangement == Arrangement::CommandInterpreterUnreadable) {
    fs::permissions(scene.Drive() / "COMMAND.COM", fs::perms::none);
  }
  if (param.arrangement == Arrangement::SystemFileUnreadable) {
    fs::permissions(scene.Drive() / "IO.SYS", fs::perms::none);
  }
  if (param.arrangement == Arrangement::DataFileUnreadable) {
    ASSERT_EQ(lchown(scene.RunFile(kDataFile).c_str(), 0, 0), 0);
    fs::permissions(scene.RunFile(kDataFile), fs::perms::none);
  }
  if (param.arrangement == Arrangement::CurrentDirectoryReadOnly) {
    fs::permissions(scene.RunDirectory(), fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  }
  TreeSnapshot drive = Snapshot(scene.Drive());
  TreeSnapshot current = Snapshot(scene.RunDirectory());

  PipeResult run = RunWithPipes(scene.Options(scene.AsOrdinaryUser()), param.installed ? "" : " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status) << "\n" << run.errors;
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(TranscriptRow(run.output, 23), param.answer) << run.output << run.errors;
  if (param.arrangement == Arrangement::CommandInterpreterUnreadable) {
    std::string done = param.installed ? kVerified : "Encoded data written!";
    EXPECT_NE(TranscriptRow(run.output, 13).find(done), std::string::npos)
        << "the objects before COMMAND.COM are read as usual\n" << run.output;
  }
  EXPECT_EQ(Snapshot(scene.Drive()), drive) << Names(Snapshot(scene.Drive()));
  TreeSnapshot after = Snapshot(scene.RunDirectory());
  if (param.installed) {
    ASSERT_TRUE(after.count(kDataFile));
    EXPECT_EQ(after.at(kDataFile), current.at(kDataFile)) << "the data file is unchanged";
  }
  EXPECT_FALSE(after.count("KX_FLAG"));
  if (param.arrangement == Arrangement::CurrentDirectoryReadOnly) {
    EXPECT_EQ(after, current) << "nothing can be created: " << Names(after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Permission,
    ::testing::Values(
        PermissionCase{"UnreadableCommandInterpreterWhileVerifying",
                       Arrangement::CommandInterpreterUnreadable, true, kAccessDenied},
        PermissionCase{"UnreadableCommandInterpreterWhileInstalling",
                       Arrangement::CommandInterpreterUnreadable, false, kAccessDenied},
        PermissionCase{"UnreadableFirstSystemFileWhileVerifying",
                       Arrangement::SystemFileUnreadable, true, kAccessDenied},
        PermissionCase{"UnreadableDataFile", Arrangement::DataFileUnreadable, true,
                       kAccessDenied},
        PermissionCase{"UnreadableBootSectorWhileVerifying", Arrangement::BootSectorUnreadable,
                       true, kNoBootSector},
        PermissionCase{"UnreadableBootSectorWhileInstalling", Arrangement::BootSectorUnreadable,
                       false, kNoBootSector},
        PermissionCase{"FirstRunInAReadOnlyDirectory", Arrangement::CurrentDirectoryReadOnly,
                       false, kAccessDenied},
        PermissionCase{"LaterRunInAReadOnlyDirectory", Arrangement::CurrentDirectoryReadOnly,
                       true, kAccessDenied}),
    PrintCase);

// After the installation stopped at the unreadable COMMAND.COM, the user's next run refuses
// the partial data file it left, and keeps it.
TEST(PermissionAfterwards, ThePartialDataFileIsRefusedByTheNextRun) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the program as another user";
  Scene scene;
  std::string bootSector = MadeUpBytes(512, 9);
  scene.MakeDirectoryDrive(DosFiles());
  scene.UseCommandInterpreter(bootSector);
  scene.HandToOrdinaryUser();
  fs::permissions(scene.Drive() / "COMMAND.COM", fs::perms::none);
  std::string asUser = scene.AsOrdinaryUser();
  PipeResult first = RunWithPipes(scene.Options(asUser), " ");
  ASSERT_EQ(TranscriptRow(first.output, 23), kAccessDenied) << first.output;
  std::string partial = FileBytes(scene.RunFile(kDataFile));
  ASSERT_EQ(partial.substr(0, 8), "       O");

  PipeResult next = RunWithPipes(scene.Options(asUser), "");
  EXPECT_EQ(TranscriptRow(next.output, 23), kHeaderRefused) << next.output;
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), partial);
  EXPECT_FALSE(HostFileIsReadOnly(scene.RunFile(kDataFile)));
}

}  // namespace
}  // namespace faults
