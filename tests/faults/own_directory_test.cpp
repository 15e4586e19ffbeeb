// What others may leave in the program's directory, or take from its start, must not hide a
// change: a BOOTSECT.DAT that this run did not write (read-only, a link, a directory), closed
// standard descriptors, a second run in the same directory at the same time, objects too
// large for a data file, and a link or a directory in the flag file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "faults/fault_run.h"

namespace faults {
namespace {

constexpr const char* kBootImage = "BOOTSECT.DAT";
constexpr const char* kFlag = "KX_FLAG";
const std::string kTooLarge =
    "Objects too large for the data file! Program aborted! See Users Manual!";
const std::string kInstallAborted = "Automatic installation aborted by user!";

std::string WithBytes(size_t size, unsigned char byte) { return std::string(size, static_cast<char>(byte)); }

bool AllVerified(const std::string& transcript) {
  for (int row = 11; row <= 14; ++row) {
    if (TranscriptRow(transcript, row).find(kVerified) == std::string::npos) return false;
  }
  return true;
}

bool IsLink(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// --- A BOOTSECT.DAT that this run did not write -------------------------------------------

enum class Planted { ReadOnlyCopy, LinkToAPrivateFile, Directory };
enum class Phase { Installation, Verification };

struct PlantedCase {
  const char* name;
  Planted planted;
  Phase phase;
};

void PrintTo(const PlantedCase& planted, std::ostream* out) { *out << planted.name; }
std::string PrintPlanted(const ::testing::TestParamInfo<PlantedCase>& info) {
  return info.param.name;
}

class PlantedBootImage : public ::testing::TestWithParam<PlantedCase> {};

// The plant holds the clean boot sector (verification, after the drive's sector changed) or
// a private file's bytes (installation): either must never be read as the boot sector.
TEST_P(PlantedBootImage, IsNeverReadAsTheBootSector) {
  const PlantedCase& param = GetParam();
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  const bool verifying = param.phase == Phase::Verification;
  if (verifying) {
    scene.Record(objects);
    scene.Image().ChangeBootSectorByte();
  }
  const std::string planted = verifying ? objects[0] : MadeUpBytes(512, 77);
  const fs::path privateFile = scene.Elsewhere() / "private";
  WriteHostBytes(privateFile, planted);
  switch (param.planted) {
    case Planted::ReadOnlyCopy:
      WriteHostBytes(scene.RunFile(kBootImage), planted);
      fs::permissions(scene.RunFile(kBootImage), fs::perms::owner_read | fs::perms::group_read |
                                                     fs::perms::others_read);
      break;
    case Planted::LinkToAPrivateFile:
      fs::create_symlink(privateFile, scene.RunFile(kBootImage));
      break;
    case Planted::Directory:
      fs::create_directory(scene.RunFile(kBootImage));
      WriteHostBytes(scene.RunFile(kBootImage) / "inside", "kept");
      break;
  }

  PipeResult run = RunWithPipes(scene.Options(), verifying ? "" : " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(FileBytes(privateFile), planted);
  if (param.planted == Planted::Directory) {
    EXPECT_EQ(TranscriptRow(run.output, 23), kNoBootSector) << run.output;
    EXPECT_EQ(FileBytes(scene.RunFile(kBootImage) / "inside"), "kept");
    EXPECT_FALSE(fs::exists(scene.RunFile(kFlag)));
    return;
  }
  if (verifying) {
    EXPECT_NE(TranscriptRow(run.output, 11).find("WARNING: CORRUPTED!"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(scene.RunFile(kFlag)));
    EXPECT_FALSE(IsLink(scene.RunFile(kBootImage)));
    return;
  }
  // The installation recorded the drive's own boot sector, and verified it.
  const std::string data = FileBytes(scene.RunFile(kDataFile));
  const std::string expected = RecordedDataFile(objects);
  const size_t records = expected.size() - 36;
  EXPECT_EQ(data.substr(0, records), expected.substr(0, records));
  EXPECT_TRUE(AllVerified(run.output)) << run.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(scene.RunFile(kBootImage))));
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedBootImage,
    ::testing::Values(
        PlantedCase{"ReadOnlyCopyAtInstallation", Planted::ReadOnlyCopy, Phase::Installation},
        PlantedCase{"ReadOnlyCopyAtVerification", Planted::ReadOnlyCopy, Phase::Verification},
        PlantedCase{"LinkAtInstallation", Planted::LinkToAPrivateFile, Phase::Installation},
        PlantedCase{"LinkAtVerification", Planted::LinkToAPrivateFile, Phase::Verification},
        PlantedCase{"DirectoryAtVerification", Planted::Directory, Phase::Verification}),
    PrintPlanted);

// An installation that ends at the boot sector image, before its first record, leaves the
// data file it began (seven spaces and "O"); the next run deletes it as too short, so that
// the run after that installs afresh once the way is clear.
TEST(PlantedBootImageAfterwards, TheBegunDataFileIsDeletedByTheNextRun) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  fs::create_directory(scene.RunFile(kBootImage));
  PipeResult first = RunWithPipes(scene.Options(), " ");
  ASSERT_EQ(TranscriptRow(first.output, 23), kNoBootSector) << first.output;
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), "       O");

  PipeResult next = RunWithPipes(scene.Options(), "");
  EXPECT_EQ(TranscriptRow(next.output, 23), kShortDataFile) << next.output;
  EXPECT_FALSE(fs::exists(scene.RunFile(kDataFile)));

  fs::remove(scene.RunFile(kBootImage));
  PipeResult installing = RunWithPipes(scene.Options(), " ");
  EXPECT_TRUE(AllVerified(installing.output)) << installing.output;
}

// --- Closed standard descriptors ------------------------------------------------------------

// Standard input closed: the first file the program opened became its keyboard, and a drive
// image whose boot sector holds Escape bytes aborted the verification.
TEST(ClosedDescriptors, StandardInputClosedGivesNoKeys) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  {
    std::string image = FileBytes(scene.Image().Path());
    image.replace(0x3E, 400, WithBytes(400, 0x1B));
    WriteHostBytes(scene.Image().Path(), image);
  }
  objects[0] = scene.Image().BootSector();
  scene.Record(objects);
  ProgramOptions options = scene.Options(WriteScript(scene.Root() / "closed-in.sh",
                                                     "exec ./KX-SHW.EXE <&-\n"));
  for (int run = 0; run < 3; ++run) {
    PipeResult result = RunWithPipes(options, "");
    ASSERT_TRUE(result.status.exited) << Describe(result.status);
    EXPECT_TRUE(AllVerified(result.output)) << result.output;
    EXPECT_FALSE(fs::exists(scene.RunFile(kFlag)));
  }
}

// Standard output closed: the command interpreter started without one, and a DEBUG that
// reports on its output failed before it wrote the boot sector image, so that a changed
// COMMAND.COM was never reached.
TEST(ClosedDescriptors, StandardOutputClosedLeavesTheCommandsAnOutput) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  scene.Record(objects);
  scene.Image().ChangeFileByte("COMMAND.COM", 100);
  WriteHostBytes(scene.Elsewhere() / "bootsect.pic", objects[0]);
  const std::string comspec = WriteScript(
      scene.Root() / "reporting-comspec.sh",
      "case \"$2\" in\n"
      "  DEBUG*) echo 'Writing 00200 bytes' || exit 1\n"
      "          cp '" + (scene.Elsewhere() / "bootsect.pic").string() + "' BOOTSECT.DAT ;;\n"
      "  REM*) : > KX_FLAG ;;\n"
      "esac\n");
  ProgramOptions options = scene.Options(WriteScript(scene.Root() / "closed-out.sh",
                                                     "exec ./KX-SHW.EXE >&- 2>/dev/null\n"));
  options.environment.push_back({"COMSPEC", comspec});
  PipeResult result = RunWithPipes(options, "");
  ASSERT_TRUE(result.status.exited) << Describe(result.status);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_TRUE(fs::exists(scene.RunFile(kFlag))) << "the verification did not reach COMMAND.COM";
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), RecordedDataFile(objects));
}

// --- Two runs at once in one directory -------------------------------------------------------

constexpr int kVerificationRounds = 15;
constexpr int kInstallationRounds = 6;  // each takes the three-second pause

// Both runs start from one script at the same moment; each must end in a correct check. The
// one that finds the directory taken waits for the other (saying so on standard error).
void RunTwoAtOnce(Scene& scene, const std::string& input, std::string& first,
                  std::string& second, std::string& errors) {
  const fs::path out = scene.Elsewhere();
  const std::string feed = input.empty() ? "</dev/null" : "";
  const std::string pipe = input.empty() ? "" : "printf '" + input + "' | ";
  WriteScript(scene.Root() / "two.sh",
              pipe + "./KX-SHW.EXE " + feed + " >'" + (out / "1").string() + "' 2>'" +
                  (out / "e1").string() + "' &\n" + pipe + "./KX-SHW.EXE " + feed + " >'" +
                  (out / "2").string() + "' 2>'" + (out / "e2").string() + "' &\nwait\n");
  PipeResult result = RunWithPipes(scene.Options((scene.Root() / "two.sh").string()), "");
  ASSERT_TRUE(result.status.exited) << Describe(result.status);
  first = FileBytes(out / "1");
  second = FileBytes(out / "2");
  errors = FileBytes(out / "e1") + FileBytes(out / "e2");
}

const std::string kWaitLine =
    "KX-SHW.EXE: another run is using this directory; waiting for it to end.\n";

TEST(TwoRunsAtOnce, VerificationsBothCheckEverything) {
  Scene scene;
  scene.Record(scene.MakeImage(DosFiles()));
  const std::string data = FileBytes(scene.RunFile(kDataFile));
  for (int round = 0; round < kVerificationRounds; ++round) {
    std::string first, second, errors;
    RunTwoAtOnce(scene, "", first, second, errors);
    ASSERT_TRUE(AllVerified(first)) << "round " << round << "\n" << first;
    ASSERT_TRUE(AllVerified(second)) << "round " << round << "\n" << second;
    EXPECT_TRUE(errors.empty() || errors == kWaitLine) << errors;
    ASSERT_FALSE(fs::exists(scene.RunFile(kFlag)));
    ASSERT_EQ(FileBytes(scene.RunFile(kDataFile)), data);
  }
  EXPECT_FALSE(fs::exists(scene.RunFile(kBootImage)));
  EXPECT_FALSE(fs::exists(scene.RunFile("BOOTSECT.SCR")));
}

TEST(TwoRunsAtOnce, InstallationsLeaveOneDataFileVerifiedByBoth) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  const std::string expected = RecordedDataFile(objects);
  const size_t records = expected.size() - 36;
  for (int round = 0; round < kInstallationRounds; ++round) {
    if (fs::exists(scene.RunFile(kDataFile))) {
      MakeHostFileWritable(scene.RunFile(kDataFile));
      fs::remove(scene.RunFile(kDataFile));
    }
    std::string first, second, errors;
    RunTwoAtOnce(scene, " ", first, second, errors);
    ASSERT_TRUE(AllVerified(first)) << "round " << round << "\n" << first;
    ASSERT_TRUE(AllVerified(second)) << "round " << round << "\n" << second;
    EXPECT_TRUE(errors.empty() || errors == kWaitLine) << errors;
    ASSERT_TRUE(fs::exists(scene.RunFile(kDataFile)));
    ASSERT_EQ(FileBytes(scene.RunFile(kDataFile)).substr(0, records), expected.substr(0, records));
    ASSERT_FALSE(fs::exists(scene.RunFile(kFlag)));
  }
}

// --- Objects too large for a data file -------------------------------------------------------

struct SizeCase {
  const char* name;
  std::string command;  // COMMAND.COM's bytes
  bool fits;
};

void PrintTo(const SizeCase& size, std::ostream* out) { *out << size.name; }
std::string PrintSize(const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; }

class ObjectSize : public ::testing::TestWithParam<SizeCase> {};

// A data file can hold 16,777,215 bytes: 9 MB of two-character codes cannot fit, 10 MB of
// one-character codes can, and only a count of the codes tells; 1 MB of them needs no count.
TEST_P(ObjectSize, IsRefusedBeforeAnythingIsWrittenOnlyWhenTheCodesCannotFit) {
  const SizeCase& param = GetParam();
  Scene scene;
  std::vector<DriveFile> files = DosFiles();
  files[2].bytes = param.command;
  std::vector<std::string> objects = scene.MakeImage(files);
  TreeSnapshot before = Snapshot(scene.RunDirectory());

  PipeResult run = RunWithPipes(scene.Options(), " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  if (!param.fits) {
    EXPECT_EQ(TranscriptRow(run.output, 23), kTooLarge) << run.output;
    EXPECT_EQ(Snapshot(scene.RunDirectory()), before) << Names(Snapshot(scene.RunDirectory()));
    return;
  }
  EXPECT_TRUE(AllVerified(run.output)) << run.output;
  const uintmax_t length = fs::file_size(scene.RunFile(kDataFile));
  EXPECT_LE(length, 16777215u);
  // The room asked ahead for the data file was no more than it came to hold: none is left
  // taken beyond its end (a block of the file system's records aside).
  struct stat info{};
  ASSERT_EQ(stat(scene.RunFile(kDataFile).c_str(), &info), 0);
  EXPECT_LE(static_cast<uintmax_t>(info.st_blocks) * 512, (length + 4095) / 4096 * 4096 + 4096);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ObjectSize,
    ::testing::Values(SizeCase{"TwoCharacterCodesOfNineMegabytes",
                               WithBytes(9 * 1000 * 1000, 0xA5), false},
                      SizeCase{"OneCharacterCodesOfTenMegabytes",
                               WithBytes(10 * 1000 * 1000, 0x07), true},
                      SizeCase{"OneCharacterCodesOfAMegabyte", WithBytes(1000 * 1000, 0x07),
                               true}),
    PrintSize);

// --- The flag file's place taken ---------------------------------------------------------------

enum class FlagPlace { DanglingLink, LinkToAFileElsewhere, Directory };

struct FlagCase {
  const char* name;
  FlagPlace place;
};

void PrintTo(const FlagCase& flag, std::ostream* out) { *out << flag.name; }
std::string PrintFlag(const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; }

class FlagInTheWay : public ::testing::TestWithParam<FlagCase> {};

// A link goes and the flag is made, the link's target untouched; where the flag still cannot
// be made, a script sees it on standard error and in the exit code.
TEST_P(FlagInTheWay, NeverHidesTheDifference) {
  const FlagCase& param = GetParam();
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  scene.Record(objects);
  scene.Image().ChangeFileByte("COMMAND.COM", 100);
  const fs::path target = scene.Elsewhere() / "target";
  if (param.place == FlagPlace::LinkToAFileElsewhere) WriteHostBytes(target, "keep me");
  if (param.place == FlagPlace::Directory) {
    fs::create_directory(scene.RunFile(kFlag));
  } else {
    fs::create_symlink(target, scene.RunFile(kFlag));
  }

  PipeResult run = RunWithPipes(scene.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_NE(TranscriptRow(run.output, 14).find("WARNING: CORRUPTED!"), std::string::npos)
      << run.output;
  if (param.place == FlagPlace::Directory) {
    EXPECT_EQ(run.status.code, 1);
    EXPECT_EQ(run.errors,
              "KX-SHW.EXE: a difference was found, but the flag file KX_FLAG could not be made.\n");
    return;
  }
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(IsLink(scene.RunFile(kFlag)));
  ASSERT_TRUE(fs::is_regular_file(scene.RunFile(kFlag)));
  EXPECT_EQ(fs::file_size(scene.RunFile(kFlag)), 0u);
  if (param.place == FlagPlace::LinkToAFileElsewhere) {
    EXPECT_EQ(FileBytes(target), "keep me");
  } else {
    EXPECT_FALSE(fs::exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FlagInTheWay,
    ::testing::Values(FlagCase{"DanglingLink", FlagPlace::DanglingLink},
                      FlagCase{"LinkToAFileElsewhere", FlagPlace::LinkToAFileElsewhere},
                      FlagCase{"Directory", FlagPlace::Directory}),
    PrintFlag);

}  // namespace
}  // namespace faults
