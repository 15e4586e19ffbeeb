// A DOS system file read under its other name (IBMBIO.COM for IO.SYS, IBMDOS.COM for
// MSDOS.SYS) is not the object that was recorded, even with the very same bytes: the file DOS
// loads has changed. Under this program's notice the row warns and the flag is made; a data
// file whose notice was written before the digests bound the names verifies as it always did.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "data/sha256.h"
#include "site.h"
#include "support/transcript.h"

namespace e2e {
namespace {

constexpr int kFirstSystemFileRow = 12;
constexpr int kSecondSystemFileRow = 13;

// The notice of an installation made before the digests bound the names: lower-case base-32
// of the first 40 bits of each object's SHA-256 alone, behind "kx1:".
std::string BytesAloneNoticeOf(const std::vector<std::string>& objects) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string notice = "kx1:";
  for (const std::string& object : objects) {
    const Sha256Digest digest = Sha256Of(object);
    uint64_t bits = 0;
    for (int byte = 0; byte < 5; ++byte) bits = (bits << 8) | digest[byte];
    for (int group = 7; group >= 0; --group) notice += kAlphabet[(bits >> (5 * group)) & 31];
  }
  return notice;
}

// The data file's notice replaced by that of an earlier installation of the same objects.
void GiveEarlierNotice(Site& site, const std::vector<std::string>& objects) {
  std::string data = site.Read("KX-DAT.DAT");
  data.replace(data.size() - 36, 36, BytesAloneNoticeOf(objects));
  MakeHostFileWritable(site.File("KX-DAT.DAT"));
  WriteHostBytes(site.File("KX-DAT.DAT"), data);
}

enum class Notice { ThisProgram, Earlier };

struct OtherNameCase {
  const char* name;
  SystemFileNames installedNames;
  std::function<void(FatImage&)> change;  // after the installation
  Notice notice;
  int warnedRow;  // 0: every row verifies
};
void PrintTo(const OtherNameCase& c, std::ostream* out) { *out << c.name; }

// The file's bytes go to its other name, and the file itself is cut to 5 bytes (or removed):
// the opening rule then takes the other name.
std::function<void(FatImage&)> MoveToOtherName(const std::string& name, const std::string& other,
                                               bool removeIt) {
  return [=](FatImage& drive) {
    const std::string bytes = drive.Read(name);
    drive.Add(DriveFile{other, bytes});
    if (removeIt) {
      drive.Remove(name);
      return;
    }
    drive.Replace(name, bytes.substr(0, 5));
  };
}

// Recorded under the other name (the drive had only that one), now found under the first.
void CopyToFirstName(FatImage& drive) { drive.Add(DriveFile{"IO.SYS", drive.Read("IBMBIO.COM")}); }

void LeaveAsItIs(FatImage&) {}

class OtherName : public ::testing::TestWithParam<OtherNameCase> {};

TEST_P(OtherName, WarnsUnderThisProgramsNoticeOnly) {
  const OtherNameCase& c = GetParam();
  Site site({c.installedNames, 47845, {}});
  site.Install();
  std::vector<std::string> recorded = c.installedNames == SystemFileNames::IoSys
                                          ? site.Objects()
                                          : site.Objects({"IBMBIO.COM", "IBMDOS.COM", "COMMAND.COM"});
  if (c.notice == Notice::Earlier) GiveEarlierNotice(site, recorded);
  c.change(site.Drive());

  PipeResult run = RunWithPipes(site.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  for (int row = 11; row <= 14; ++row) {
    const std::string text = TranscriptRow(run.output, row);
    if (row == c.warnedRow) {
      EXPECT_NE(text.find(kCorruptedHere), std::string::npos) << run.output;
      continue;
    }
    EXPECT_NE(text.find("Verified successfully!"), std::string::npos) << run.output;
  }
  EXPECT_EQ(site.Has("KX_FLAG"), c.warnedRow != 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherName,
    ::testing::Values(
        OtherNameCase{"FirstSystemFileCutItsBytesUnderTheOtherName", SystemFileNames::IoSys,
                      MoveToOtherName("IO.SYS", "IBMBIO.COM", false), Notice::ThisProgram,
                      kFirstSystemFileRow},
        OtherNameCase{"FirstSystemFileRemovedItsBytesUnderTheOtherName", SystemFileNames::IoSys,
                      MoveToOtherName("IO.SYS", "IBMBIO.COM", true), Notice::ThisProgram,
                      kFirstSystemFileRow},
        OtherNameCase{"SecondSystemFileCutItsBytesUnderTheOtherName", SystemFileNames::IoSys,
                      MoveToOtherName("MSDOS.SYS", "IBMDOS.COM", false), Notice::ThisProgram,
                      kSecondSystemFileRow},
        OtherNameCase{"RecordedUnderTheOtherNameFoundUnderTheFirst", SystemFileNames::IbmBio,
                      CopyToFirstName, Notice::ThisProgram, kFirstSystemFileRow},
        // Recorded and read under the other name: the same object.
        OtherNameCase{"RecordedAndReadUnderTheOtherName", SystemFileNames::IbmBio, LeaveAsItIs,
                      Notice::ThisProgram, 0},
        // An earlier notice binds no name: the codes and the bytes' digest decide, as before.
        OtherNameCase{"EarlierNoticeUnchangedDrive", SystemFileNames::IoSys, LeaveAsItIs,
                      Notice::Earlier, 0},
        OtherNameCase{"EarlierNoticeFirstSystemFileUnderTheOtherName", SystemFileNames::IoSys,
                      MoveToOtherName("IO.SYS", "IBMBIO.COM", false), Notice::Earlier, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
