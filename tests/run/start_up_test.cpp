// Whole runs through StartUp and DataFileCheck: the program file and its seal, the data
// file's length test and LengthHeader, and the hand-over to the installation and the pass.
#include "base/hex_text.h"
#include "run/start_up.h"

#include <gtest/gtest.h>

#include <string>

#include "data/object_digest.h"
#include "run/run_fixture.h"
#include "run/seal.h"

namespace kxrun {
namespace {

constexpr const char* kNotHere = "KESTAVORNILEX is not in the current directory! Program aborted!";
constexpr const char* kSelfVerifyFailure =
    "KESTAVORNILEX self-verify failure! Program aborted! See Users Manual!";
constexpr const char* kDataFileInvalid = "Data file invalid! Program aborted! See Users Manual!";
constexpr const char* kHeaderInvalid =
    "Data file invalid or from version 1.0! Program aborted! See Users Manual!";
constexpr const char* kUnexpected62 = "Unexpected error ( 62 )! Program aborted! See Users Manual!";

using StartUpRun = RunFixture;

TEST_F(StartUpRun, ProgramFileAbsentGivesTheYellowStageZeroLine) {
  fs::remove(work_ / "KX-SHW.EXE");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kNotHere, 14);
  EXPECT_FALSE(InWork("KX-SHW.EXE"));  // the existence test creates nothing
  EXPECT_FALSE(InWork("KX-DAT.DAT"));
}

TEST_F(StartUpRun, ProgramFileUnderAnotherNameIsNotFound) {
  fs::rename(work_ / "KX-SHW.EXE", work_ / "KX-OLD.EXE");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kNotHere, 14);
}

struct ProgramDamage {
  const char* name;
  std::function<Bytes(const Bytes&)> damage;
};

class SelfVerificationRun : public RunFixture,
                            public ::testing::WithParamInterface<ProgramDamage> {};

TEST_P(SelfVerificationRun, DamagedCopyFailsWithTheRedLineAndTouchesNothing) {
  PutWorkFile("KX-SHW.EXE", GetParam().damage(WorkFile("KX-SHW.EXE")));
  EXPECT_EQ(Run(" "), 0);
  ExpectMessageLine(kSelfVerifyFailure, 12);
  EXPECT_FALSE(InWork("KX-DAT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(RowAt(row), "") << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, SelfVerificationRun,
    ::testing::Values(ProgramDamage{"OneByteChangedInTheMiddle",
                                    [](const Bytes& file) {
                                      Bytes changed = file;
                                      changed[changed.size() / 2] ^= 0x01;
                                      return changed;
                                    }},
                      ProgramDamage{"FirstByteChanged",
                                    [](const Bytes& file) {
                                      Bytes changed = file;
                                      changed[0] ^= 0x80;
                                      return changed;
                                    }},
                      ProgramDamage{"DigestByteChanged",
                                    [](const Bytes& file) {
                                      Bytes changed = file;
                                      changed.back() ^= 0x01;
                                      return changed;
                                    }},
                      ProgramDamage{"ByteAppended",
                                    [](const Bytes& file) { return file + std::string(1, '\0'); }},
                      ProgramDamage{
                          "LastByteRemoved",
                          [](const Bytes& file) { return file.substr(0, file.size() - 1); }},
                      ProgramDamage{"UnsealedBinary",
                                    [](const Bytes& file) {
                                      return file.substr(0, file.size() - kSealTrailerLength);
                                    }},
                      ProgramDamage{"EmptyFile", [](const Bytes&) { return Bytes(); }}),
    [](const ::testing::TestParamInfo<ProgramDamage>& info) { return info.param.name; });

// The executable holds Ctrl-Z bytes: a text reading would stop at the first one and fail.
TEST_F(StartUpRun, IntactCopyPassesAndAMissingDataFileStartsTheInstallation) {
  ASSERT_NE(WorkFile("KX-SHW.EXE").find('\x1A'), std::string::npos);
  EXPECT_EQ(Run("\x1B"), 0);
  ExpectMessageLine("Automatic installation aborted by user!", 14);
  EXPECT_FALSE(InWork("KX-DAT.DAT"));
}

TEST_F(StartUpRun, FirstRunInstallsAndThenVerifiesInTheSameRun) {
  EXPECT_EQ(Run(" "), 0);
  ASSERT_TRUE(InWork("KX-DAT.DAT")) << RowAt(23);
  EXPECT_EQ(WorkFile("KX-DAT.DAT"), SoundDataFile());
  EXPECT_TRUE(IsReadOnly(work_ / "KX-DAT.DAT"));
  EXPECT_TRUE(IsReadOnly(work_ / "KX-SHW.EXE"));
  for (int row = 11; row <= 14; ++row) {
    EXPECT_NE(RowAt(row).find("Verified successfully!"), std::string::npos) << RowAt(row);
  }
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));
}

TEST_F(StartUpRun, SoundDataFileIsVerified) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  MakeReadOnly(work_ / "KX-DAT.DAT");
  EXPECT_EQ(Run(), 0);
  for (int row = 11; row <= 14; ++row) {
    EXPECT_NE(RowAt(row).find("Verified successfully!"), std::string::npos) << RowAt(row);
  }
  EXPECT_EQ(RowAt(23), "");
  EXPECT_TRUE(IsReadOnly(work_ / "KX-DAT.DAT"));
  EXPECT_FALSE(InWork("KX_FLAG"));
}

TEST_F(StartUpRun, DataFileOfNineBytesIsMadeWritableAndDeleted) {
  PutWorkFile("KX-DAT.DAT", "9      O1");
  MakeReadOnly(work_ / "KX-DAT.DAT");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kDataFileInvalid, 12);
  EXPECT_FALSE(InWork("KX-DAT.DAT"));
}

// Ten bytes pass the length test; the valid header then leads into the pass, whose reading
// of the boot sector's record runs past the end of the file.
TEST_F(StartUpRun, DataFileOfTenBytesGoesOnToTheHeaderTest) {
  PutWorkFile("KX-DAT.DAT", "A      OEB");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kUnexpected62, 12);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

TEST_F(StartUpRun, ValidHeaderWithoutTheLetterOEndsWithFailure62) {
  PutWorkFile("KX-DAT.DAT", "E             ");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kUnexpected62, 12);
  EXPECT_EQ(std::string(kUnexpected62).size(), 59u);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

struct CtrlZCase {
  const char* name;
  Bytes dataFile;
};

class CtrlZInHeaderRun : public RunFixture, public ::testing::WithParamInterface<CtrlZCase> {};

// DOS reads a text file only up to its first Ctrl-Z: the header reading meets the end.
TEST_P(CtrlZInHeaderRun, EndsWithFailure62) {
  PutWorkFile("KX-DAT.DAT", GetParam().dataFile);
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kUnexpected62, 12);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Places, CtrlZInHeaderRun,
                         ::testing::Values(CtrlZCase{"InTheLengthText", "1\x1A     O12345"},
                                           CtrlZCase{"BeforeTheLetterO", "E    \x1AO1234567"}),
                         [](const ::testing::TestParamInfo<CtrlZCase>& info) {
                           return info.param.name;
                         });

// The length text of a header case is made from the file's real length by its maker.
struct HeaderCase {
  const char* name;
  // The text in place of the 7 header positions, padded with spaces when shorter.
  std::function<std::string(const std::string& lengthText)> header;
  bool valid;
};

class HeaderRun : public RunFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderRun, IsAcceptedOnlyWhenTheLengthTextIsExact) {
  // The body's length is chosen so that the length text holds a letter; what stands behind
  // the records is no notice of this program, so the codes alone are verified.
  std::string body = "O" + RecordsOfObjects() + kForeignNotice;
  while (HexText(static_cast<uint32_t>(7 + body.size())).find_first_of("ABCDEF") ==
         std::string::npos) {
    body += '.';
  }
  std::string header = GetParam().header(HexText(static_cast<uint32_t>(7 + body.size())));
  if (header.size() < 7) header.resize(7, ' ');
  PutWorkFile("KX-DAT.DAT", header + body);
  MakeReadOnly(work_ / "KX-DAT.DAT");

  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(InWork("KX-DAT.DAT"));
  if (GetParam().valid) {
    EXPECT_NE(RowAt(14).find("Verified successfully!"), std::string::npos) << RowAt(14);
    EXPECT_EQ(RowAt(23), "");
    EXPECT_TRUE(IsReadOnly(work_ / "KX-DAT.DAT"));
    return;
  }
  ExpectMessageLine(kHeaderInvalid, 12);
  EXPECT_FALSE(IsReadOnly(work_ / "KX-DAT.DAT"));
  EXPECT_FALSE(InWork("BOOTSECT.SCR"));  // rejected before the capture
  EXPECT_FALSE(InWork("BOOTSECT.DAT"));
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderRun,
    ::testing::Values(
        HeaderCase{"Valid", [](const std::string& text) { return text; }, true},
        HeaderCase{"LeadingZero", [](const std::string& text) { return "0" + text; }, false},
        HeaderCase{"LowerCase", [](const std::string& text) { return LowerCase(text); }, false},
        HeaderCase{"LeadingSpace", [](const std::string&) { return std::string(); }, false},
        // Rejected without a comparison, although the first characters spell the length.
        HeaderCase{
            "TenCharactersWithoutASpace",
            [](const std::string& text) { return text + std::string(10 - text.size(), 'O'); },
            false},
        HeaderCase{"OneMore",
                   [](const std::string& text) {
                     return HexText(static_cast<uint32_t>(std::stoul(text, nullptr, 16) + 1));
                   },
                   false},
        HeaderCase{"TrailingCharacter", [](const std::string& text) { return text + "O"; }, false}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// The reading stops after ten characters: an eleventh would run past the end (62).
TEST_F(StartUpRun, TenBytesWithoutASpaceAreRejectedWithoutReadingOn) {
  PutWorkFile("KX-DAT.DAT", "1234567890");
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kHeaderInvalid, 12);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

TEST_F(StartUpRun, DataFileLeftByAnUnfinishedInstallationIsRejectedAndKept) {
  PutWorkFile("KX-DAT.DAT", "       O" + RecordsOfObjects());
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine(kHeaderInvalid, 12);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

// An unreadable boot sector leaves no image behind: stage 2 finds it missing.
TEST_F(StartUpRun, UnreadableBootSectorEndsWithTheStageTwoLine) {
  PutWorkFile("KX-DAT.DAT", SoundDataFile());
  sectorZero_ = SectorZero::Unreadable;
  EXPECT_EQ(Run(), 0);
  ExpectMessageLine("Required DOS file not found! Program aborted! See Users Manual!", 14);
  EXPECT_TRUE(InWork("KX-DAT.DAT"));
}

}  // namespace
}  // namespace kxrun
