// A DOS system file that vanishes between the existence test and the binary opening (another
// process removing it at that moment) counts as missing: drive C: is only ever read, and the
// opening never creates the file there. Drive C: here removes the file right after the
// existence test has opened it.
#include <gtest/gtest.h>

#include <ostream>

#include "data/state.h"
#include "dos/drive_for_test.h"
#include "run/run_fixture.h"

namespace kxrun {
namespace {

// Drive C: as the fixture makes it, but the named file's host file goes as soon as it has
// been opened as text for its own stage (the existence test of stage 3); every other call
// goes straight through.
class VanishingDrive : public Drive {
 public:
  VanishingDrive(std::unique_ptr<Drive> inner, fs::path vanishing)
      : inner_(std::move(inner)), vanishing_(std::move(vanishing)) {}

  std::unique_ptr<FileSource> OpenForReading(const std::vector<std::string>& path,
                                             OpenPurpose purpose) override {
    std::unique_ptr<FileSource> source = inner_->OpenForReading(path, purpose);
    if (purpose == OpenPurpose::Input && g_stageCode == Stage::FirstSystemFile &&
        path.back() == vanishing_.filename().string()) {
      fs::remove(vanishing_);
    }
    return source;
  }
  OutputFile OpenForWriting(const std::vector<std::string>& path) override {
    return inner_->OpenForWriting(path);
  }
  std::vector<DirectoryEntry> FindFiles(const std::vector<std::string>& directory,
                                        const std::string& pattern) override {
    return inner_->FindFiles(directory, pattern);
  }
  void DeleteFile(const std::vector<std::string>& directory,
                  const DirectoryEntry& entry) override {
    inner_->DeleteFile(directory, entry);
  }
  void SetReadOnly(const std::vector<std::string>& directory, const DirectoryEntry& entry,
                   bool readOnly) override {
    inner_->SetReadOnly(directory, entry, readOnly);
  }
  SectorImage ReadSector0() override { return inner_->ReadSector0(); }

 private:
  std::unique_ptr<Drive> inner_;
  fs::path vanishing_;
};

struct VanishingCase {
  const char* name;
  bool alternativePresent;  // C:\IBMBIO.COM is there to be taken instead
  bool installed;           // a verification instead of an installation
};

void PrintTo(const VanishingCase& vanishing, std::ostream* out) { *out << vanishing.name; }
std::string PrintCase(const ::testing::TestParamInfo<VanishingCase>& info) {
  return info.param.name;
}

class VanishingObject : public RunFixture, public ::testing::WithParamInterface<VanishingCase> {
 protected:
  int RunWithVanishingIoSys(const std::string& keys) {
    PrepareRun(keys);
    SetDriveCForTest(std::make_unique<VanishingDrive>(
        MakeDirectoryDrive(drive_.string(), SectorZeroSource()), drive_ / "IO.SYS"));
    const int exitCode = RunProgram();
    lastScreen_ = CurrentScreen().TextOfRows(1, 24);
    return exitCode;
  }
};

TEST_P(VanishingObject, CountsAsMissingAndIsNeverCreated) {
  const VanishingCase& param = GetParam();
  if (param.alternativePresent) PutObject("IBMBIO.COM", MadeUpObject('\x49'));
  if (param.installed) {
    ASSERT_EQ(Run(" "), 0);
    ASSERT_TRUE(InWork("KX-DAT.DAT"));
  }

  EXPECT_EQ(RunWithVanishingIoSys(param.installed ? "" : " "), 0);
  EXPECT_FALSE(fs::exists(drive_ / "IO.SYS")) << "the opening created the vanished file";
  if (!param.alternativePresent) {
    ExpectMessageLine("System file(s) not found! Program aborted! See Users Manual!", 14);
    return;
  }
  // Taken under its other name, in light red from there on.
  EXPECT_NE(RowAt(12).find("C:\\IBMBIO.COM"), std::string::npos) << RowAt(12);
  EXPECT_EQ(ColourAt(12, 8), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VanishingObject,
    ::testing::Values(VanishingCase{"AtInstallationWithoutOtherName", false, false},
                      VanishingCase{"AtInstallationWithOtherName", true, false},
                      VanishingCase{"AtVerificationWithoutOtherName", false, true}),
    PrintCase);

}  // namespace
}  // namespace kxrun
