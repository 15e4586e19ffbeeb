// Later runs: the verification of an installed directory, the alarm for changed objects, the
// other names of the DOS system files, missing objects, and Escape during a verification.
#include <gtest/gtest.h>


#include <cstdint>
#include <functional>

#include "data/sha256.h"
#include "site.h"

namespace e2e {
namespace {

// Holds the run beside its exit status, so the screen and the output can still be examined after
// the program has ended.
struct Finished {
  ExitStatus status;
  std::unique_ptr<PtyRun> run;
};

Finished RunToTheEnd(const Site& site) {
  Finished finished{{}, site.Start()};
  finished.status = finished.run->WaitForExit();
  return finished;
}

// A first run answered with the space bar at its prompt, to its end.
Finished InstallToTheEnd(const Site& site) {
  Finished finished{{}, site.Start()};
  // EXPECT and not ASSERT, because ASSERT macros return without a value and do not compile in a
  // function that returns one. If the prompt does not come, the key is sent all the same and the
  // status shows how the run ended.
  EXPECT_TRUE(finished.run->WaitForText("Press SPACE BAR")) << finished.run->Screen().Dump();
  finished.run->Type(" ");
  finished.status = finished.run->WaitForExit();
  return finished;
}

TEST(Verification, SecondRunVerifiesEveryObjectAndChangesNothing) {
  Site site;
  site.Install();
  std::string dataBefore = site.Read("KX-DAT.DAT");
  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_EQ(0, end.status.code);
  const VtermScreen& screen = end.run->Screen();
  EXPECT_TRUE(ScreenMatches(Fixture("verified_screen.txt"), screen, TerminalColours::Ansi16));
  // Both codes of each object's last byte are left standing in its row.
  std::vector<std::string> objects = site.Objects();
  // Stage n belongs to row n + 9 and to objects[n - 2]: stage 2 is the boot sector in row 11,
  // stage 5 is COMMAND.COM in row 14. The codes have no leading zero, so a last byte 07 shows as 7
  // and the width compared is that of the code. The cast keeps a byte of 80 or above from being
  // sign-extended.
  for (int stage = 2; stage <= 5; ++stage) {
    std::string last = kxcodes::PrintfHex(static_cast<unsigned char>(objects[stage - 2].back()));
    EXPECT_EQ(last, screen.Text(stage + 9, 39, static_cast<int>(last.size()))) << "row " << stage + 9;
    EXPECT_EQ(last, screen.Text(stage + 9, 47, static_cast<int>(last.size()))) << "row " << stage + 9;
  }
  EXPECT_EQ((CellPosition{23, 1}), screen.Cursor());
  EXPECT_EQ(0, screen.BellCount());
  EXPECT_EQ(dataBefore, site.Read("KX-DAT.DAT"));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
  for (const char* gone : {"BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"}) EXPECT_FALSE(site.Has(gone)) << gone;
}

TEST(Verification, FlagLeftByAnEarlierRunStaysThroughACleanRun) {
  Site site;
  site.Install();
  // The text in the flag tells an untouched file from one made anew, since an alarm leaves it
  // empty.
  WriteHostBytes(site.File("KX_FLAG"), "kept");
  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_TRUE(ScreenMatches(Fixture("verified_screen.txt"), end.run->Screen(), TerminalColours::Ansi16));
  EXPECT_EQ("kept", site.Read("KX_FLAG")) << "the program never reads, empties or removes the flag";
}

// --- Changed objects ---------------------------------------------------------------------

using Change = std::function<void(FatImage&)>;

void ChangeBootSector(FatImage& drive) {
  drive.ChangeBootSectorByte(PlainByteAt(drive.BootSector(), 0x80));
}

// `name` is captured by value because the change is stored in the parameter table and runs long
// after this call has returned.
Change ChangeFile(const std::string& name) {
  return [name](FatImage& drive) { drive.ChangeFileByte(name, PlainByteAt(drive.Read(name), 5000)); };
}

// The recorded bytes stay as they are, so a run meets the difference past the recorded end, which
// has its own warning text.
Change AppendTo(const std::string& name) {
  return [name](FatImage& drive) { drive.Replace(name, drive.Read(name) + "\x42"); };
}

Change CutLastByteOf(const std::string& name) {
  return [name](FatImage& drive) {
    std::string bytes = drive.Read(name);
    drive.Replace(name, bytes.substr(0, bytes.size() - 1));
  };
}

struct Warning {
  int row;
  const char* text;
};

// `warnings` must not be empty and must be in row order, because the test reads its last entry to
// learn whether COMMAND.COM failed.
struct CorruptionCase {
  const char* name;
  std::vector<Change> changes;
  std::vector<Warning> warnings;
};
void PrintTo(const CorruptionCase& c, std::ostream* out) { *out << c.name; }

class Corruption : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(Corruption, WarnsInTheObjectsRowAndVerifiesTheOthers) {
  const CorruptionCase& c = GetParam();
  Site site;
  site.Install();
  std::string dataBefore = site.Read("KX-DAT.DAT");
  for (const Change& change : c.changes) change(site.Drive());

  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_EQ(0, end.status.code);
  ExpectedScreen expected = Fixture("verified_screen.txt");
  for (const Warning& warning : c.warnings) expected.Put(warning.row, 52, warning.text, kLightRed);
  EXPECT_TRUE(ScreenMatches(expected, end.run->Screen(), TerminalColours::Ansi16));
  EXPECT_EQ(3 * static_cast<int>(c.warnings.size()), end.run->Screen().BellCount());

  ASSERT_TRUE(site.Has("KX_FLAG"));
  EXPECT_EQ("", site.Read("KX_FLAG"));
  EXPECT_EQ(dataBefore, site.Read("KX-DAT.DAT"));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
  // A difference in COMMAND.COM ends the run at once, leaving the boot sector image.
  bool lastObjectFailed = c.warnings.back().row == 14;
  EXPECT_EQ(lastObjectFailed, site.Has("BOOTSECT.DAT"));
  EXPECT_FALSE(site.Has("BOOTSECT.SCR"));
}

// Rows 11 to 14 stand for the boot sector, the two system files and COMMAND.COM. The cases with
// two changes show that an alarm in one object does not keep the next one from being checked.
INSTANTIATE_TEST_SUITE_P(
    ChangedObjects, Corruption,
    ::testing::Values(
        CorruptionCase{"BootSector", {ChangeBootSector}, {{11, kCorruptedHere}}},
        CorruptionCase{"FirstSystemFile", {ChangeFile("IO.SYS")}, {{12, kCorruptedHere}}},
        CorruptionCase{"SecondSystemFile", {ChangeFile("MSDOS.SYS")}, {{13, kCorruptedHere}}},
        CorruptionCase{"CommandInterpreter", {ChangeFile("COMMAND.COM")}, {{14, kCorruptedHere}}},
        CorruptionCase{"BootSectorAndFirstSystemFile",
                       {ChangeBootSector, ChangeFile("IO.SYS")},
                       {{11, kCorruptedHere}, {12, kCorruptedHere}}},
        CorruptionCase{"SecondSystemFileAndCommandInterpreter",
                       {ChangeFile("MSDOS.SYS"), ChangeFile("COMMAND.COM")},
                       {{13, kCorruptedHere}, {14, kCorruptedHere}}},
        CorruptionCase{"SystemFileOneByteLonger", {AppendTo("IO.SYS")}, {{12, kCorruptedBeyond}}},
        CorruptionCase{"SystemFileOneByteShorter", {CutLastByteOf("MSDOS.SYS")}, {{13, kCorruptedHere}}},
        CorruptionCase{"CommandInterpreterOneByteLonger", {AppendTo("COMMAND.COM")},
                       {{14, kCorruptedBeyond}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Bytes with the same codes -----------------------------------------------------------

// Whose notice ends the data file: the installation's own, with the objects' digests, or
// another copy's, under which the codes alone decide.
enum class Notice { ThisProgram, Foreign };

// Exactly 36 characters, as long as the notice it replaces: the marker kx2: and four groups of
// eight characters.
const std::string kForeignNotice = " Integrity data of the DOS objects. ";

// Overwrites the end of the data file with a notice of the same length. The size does not change,
// so the length text in the header stays right and the file is not refused. A shorter notice would
// leave the front of the old one standing. The write bits are given for the write and taken away
// again, because the read-only mark is checked after a later run.
void PutNotice(const Site& site, const std::string& notice) {
  const fs::path data = site.File("KX-DAT.DAT");
  std::string bytes = ReadHostBytes(data);
  bytes.replace(bytes.size() - notice.size(), notice.size(), notice);
  MakeHostFileWritable(data);
  WriteHostBytes(data, bytes);
  fs::permissions(data, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// At an offset of an object, the bytes `installed` stand there when it is recorded and are
// then replaced by `changed`, which have the same codes: 01 23 and 12 03 are both "123", and
// 01 02 03 is "123" too, one byte longer. The boot sector keeps its 512 bytes.
struct SwapCase {
  const char* name;
  std::string object;  // a file of drive C:, or "" for the boot sector
  size_t offset;
  // Built from a literal, so neither this nor `changed` may contain a zero byte: the conversion to
  // std::string would stop there.
  std::string installed;
  std::string changed;
  int row;
  Notice notice;
  size_t commandSize = SiteSetup{}.commandSize;
};
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

// A COMMAND.COM of 1 MB, read in pieces of 64 KB.
constexpr size_t kLargeCommandSize = 1024 * 1024;

// Serves both steps: it puts `installed` in place before the recording, and later `changed` over
// it. The length removed is that of `installed` in both calls, so the first keeps the file's size
// and the second can shorten it: 01 02 03 replaced by 12 03 leaves COMMAND.COM one byte shorter.
// The boot sector is written in place, so its two texts must be equally long.
void PutBytes(FatImage& drive, const SwapCase& c, const std::string& bytes) {
  if (c.object.empty()) {
    drive.PutBootSectorBytes(c.offset, bytes);
    return;
  }
  std::string object = drive.Read(c.object);
  object.replace(c.offset, c.installed.size(), bytes);
  drive.Replace(c.object, object);
}

class SameCodes : public ::testing::TestWithParam<SwapCase> {};

// The order matters: the first bytes must be on the drive before installation records them, the
// notice is exchanged before `dataBefore` is read, and the second bytes come last, when nothing
// records them any more.
TEST_P(SameCodes, WarnUnderTheProgramsOwnNoticeAndVerifyUnderAForeignOne) {
  const SwapCase& c = GetParam();
  SiteSetup setup;
  setup.commandSize = c.commandSize;
  Site site(setup);
  PutBytes(site.Drive(), c, c.installed);
  site.Install();
  if (c.notice == Notice::Foreign) PutNotice(site, kForeignNotice);
  const std::string dataBefore = site.Read("KX-DAT.DAT");
  PutBytes(site.Drive(), c, c.changed);

  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_EQ(0, end.status.code);
  ExpectedScreen expected = Fixture("verified_screen.txt");
  EXPECT_EQ(dataBefore, site.Read("KX-DAT.DAT"));
  // The digests are gone and the codes are equal, so the run has nothing to object to: normal
  // screen, no bell, no flag.
  if (c.notice == Notice::Foreign) {
    EXPECT_TRUE(ScreenMatches(expected, end.run->Screen(), TerminalColours::Ansi16));
    EXPECT_EQ(0, end.run->Screen().BellCount());
    EXPECT_FALSE(site.Has("KX_FLAG"));
    return;
  }
  expected.Put(c.row, 52, kCorruptedHere, kLightRed);
  EXPECT_TRUE(ScreenMatches(expected, end.run->Screen(), TerminalColours::Ansi16));
  EXPECT_EQ(3, end.run->Screen().BellCount());
  ASSERT_TRUE(site.Has("KX_FLAG"));
  EXPECT_EQ("", site.Read("KX_FLAG"));
  // BOOTSECT.DAT is left behind just when the alarm was in COMMAND.COM, the last object.
  EXPECT_EQ(c.row == 14, site.Has("BOOTSECT.DAT"));
}

// Four swaps run under both notices, so each pair differs in the notice alone. In the last case
// the offset is 1,048,576 - 1,000 = 1,047,576; the last 64 KB piece begins at 983,040, so the swap
// lies well inside it.
INSTANTIATE_TEST_SUITE_P(
    Swaps, SameCodes,
    ::testing::Values(
        SwapCase{"CommandInterpreterSameLength", "COMMAND.COM", 100, "\x01\x23", "\x12\x03", 14,
                 Notice::ThisProgram},
        SwapCase{"CommandInterpreterOneByteShorter", "COMMAND.COM", 100, "\x01\x02\x03",
                 "\x12\x03", 14, Notice::ThisProgram},
        SwapCase{"SystemFile", "IO.SYS", 100, "\x01\x23", "\x12\x03", 12, Notice::ThisProgram},
        SwapCase{"BootSector", "", 0x100, "\x01\x23", "\x12\x03", 11, Notice::ThisProgram},
        SwapCase{"CommandInterpreterSameLengthForeignNotice", "COMMAND.COM", 100, "\x01\x23",
                 "\x12\x03", 14, Notice::Foreign},
        SwapCase{"CommandInterpreterOneByteShorterForeignNotice", "COMMAND.COM", 100,
                 "\x01\x02\x03", "\x12\x03", 14, Notice::Foreign},
        SwapCase{"SystemFileForeignNotice", "IO.SYS", 100, "\x01\x23", "\x12\x03", 12,
                 Notice::Foreign},
        SwapCase{"BootSectorForeignNotice", "", 0x100, "\x01\x23", "\x12\x03", 11,
                 Notice::Foreign},
        // A COMMAND.COM of 1 MB, read in pieces of 64 KB, changed in its first piece and in its
        // last.
        SwapCase{"LargeCommandInterpreterFirstPiece", "COMMAND.COM", 100, "\x01\x23",
                 "\x12\x03", 14, Notice::ThisProgram, kLargeCommandSize},
        SwapCase{"LargeCommandInterpreterLastPiece", "COMMAND.COM", kLargeCommandSize - 1000,
                 "\x01\x23", "\x12\x03", 14, Notice::ThisProgram, kLargeCommandSize}),
    [](const auto& info) { return std::string(info.param.name); });

// Lower-case base-32 of the first 40 bits of the SHA-256 of each object's name followed by
// its bytes' SHA-256, behind the marker.
std::string DigestNoticeOf(const std::vector<std::string>& objects) {
  // Thirty-two characters, one for each value of five bits; 26 to 31 map to the digits 2 to 7.
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  // Indexed together with `objects`, which must therefore come in this order and number at most
  // four.
  static const char* const kNames[] = {"BOOTSECT.DAT", "C:\\IO.SYS", "C:\\MSDOS.SYS",
                                       "C:\\COMMAND.COM"};
  std::string notice = "kx2:";
  for (size_t i = 0; i < objects.size(); ++i) {
    // The name goes into the outer hash with the 32 raw digest bytes, not their hexadecimal text,
    // so two objects with equal content still get different digests. The explicit length is needed
    // because a digest may contain zero bytes.
    const Sha256Digest bytes = Sha256Of(objects[i]);
    const Sha256Digest digest =
        Sha256Of(kNames[i] + std::string(reinterpret_cast<const char*>(bytes.data()), 32));
    // Packs five bytes into 40 bits with the first byte on top, then takes eight groups of five
    // from the top down. A digest beginning F8 00 00 00 00 gives 31 and seven zeros, written
    // 7aaaaaaa.
    uint64_t bits = 0;
    for (int byte = 0; byte < 5; ++byte) bits = (bits << 8) | digest[byte];
    for (int group = 7; group >= 0; --group) notice += kAlphabet[(bits >> (5 * group)) & 31];
  }
  return notice;
}

// Header, records and separators are those of every data file; only the notice is new.
TEST(Installation, WritesTheRecordsAsEverAndTheObjectsDigestsAsItsNotice) {
  Site site;
  site.Install();
  const std::string data = site.Read("KX-DAT.DAT");
  const std::vector<std::string> objects = site.Objects();
  // The size is taken from the file under test, yet the comparison still covers it: a body or
  // notice of another length makes the two strings differ.
  std::string header = kxcodes::PrintfHex(static_cast<uint32_t>(data.size()));
  header.resize(7, ' ');
  EXPECT_EQ(header + "O" + DataFileBody(objects) + DigestNoticeOf(objects), data);
}

TEST(Verification, DataFileWithAForeignNoticeVerifiesByItsCodes) {
  Site site;
  site.Install();
  PutNotice(site, kForeignNotice);
  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_TRUE(ScreenMatches(Fixture("verified_screen.txt"), end.run->Screen(), TerminalColours::Ansi16));
  EXPECT_FALSE(site.Has("KX_FLAG"));
  EXPECT_EQ(0, end.run->Screen().BellCount());
}

class DamagedDigest : public ::testing::TestWithParam<int> {};

// One digest character changed, the file's length kept: that object's row warns, the others
// verify, and the data file stays as it was.
TEST_P(DamagedDigest, WarnsInItsObjectsRowAndLosesNothing) {
  const int row = GetParam();
  Site site;
  site.Install();
  const std::string installed = site.Read("KX-DAT.DAT");
  std::string notice = installed.substr(installed.size() - 36);
  // Skips the four marker characters and eight for each earlier object: row 13 gives 4 + 8 * 2 =
  // 20, the first character of the third digest. Choosing r where q already stands makes sure that
  // the character changes and remains one of the alphabet.
  char& character = notice[4 + 8 * (row - 11)];
  character = character == 'q' ? 'r' : 'q';
  PutNotice(site, notice);
  const std::string damaged = site.Read("KX-DAT.DAT");
  ASSERT_EQ(installed.size(), damaged.size());

  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  ExpectedScreen expected = Fixture("verified_screen.txt");
  // The object itself is unchanged and its codes agree; the damaged digest is enough for the
  // warning.
  expected.Put(row, 52, kCorruptedHere, kLightRed);
  EXPECT_TRUE(ScreenMatches(expected, end.run->Screen(), TerminalColours::Ansi16));
  EXPECT_EQ(3, end.run->Screen().BellCount());
  ASSERT_TRUE(site.Has("KX_FLAG"));
  EXPECT_EQ(damaged, site.Read("KX-DAT.DAT"));
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedDigest, ::testing::Values(11, 12, 13, 14),
                         [](const auto& info) { return "Row" + std::to_string(info.param); });


// The notice is written and erased within one alarm; the terminal must still be sent it, and
// before the next object's row is filled in.
TEST(Verification, ResynchronisationNoticeReachesTheTerminal) {
  Site site;
  site.Install();
  site.Drive().ChangeBootSectorByte(PlainByteAt(site.Drive().BootSector(), 0x80));
  auto run = site.Start();
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  const std::string notice = "Resynchronizing data file...";
  const size_t at = run->Output().find(notice);
  ASSERT_NE(std::string::npos, at) << "the notice never reached the terminal";
  // Replays the output up to the end of the notice into a fresh screen, which shows what stood on
  // the terminal at that moment. The final screen could not, as the notice has been erased by
  // then.
  VtermScreen then;
  then.Feed(std::string_view(run->Output()).substr(0, at + notice.size()));
  EXPECT_EQ(notice, then.Text(12, 8, static_cast<int>(notice.size()))) << then.Dump();
  // Both status texts, "Reading & verifying..." and "Verified successfully!", are 22 characters
  // long, so blanks in this width mean that neither stands there yet.
  EXPECT_EQ(std::string(22, ' '), then.Text(12, 52, 22)) << "row 12 is not verified yet\n" << then.Dump();
  ExpectedScreen expected = Fixture("verified_screen.txt").Put(11, 52, kCorruptedHere, kLightRed);
  EXPECT_TRUE(ScreenMatches(expected, run->Screen(), TerminalColours::Ansi16));
}

// --- The other names of the system files ---------------------------------------------------

TEST(Verification, SystemFilesUnderTheirOtherNamesAreRecordedAndVerified) {
  Site site({SystemFileNames::IbmBio, 47845, {}});
  Finished end = InstallToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_EQ(0, end.status.code);
  // Once a stage has turned to the other name, its texts and the later ones are light red.
  ExpectedScreen expected = Fixture("verified_screen.txt");
  // Row 11 keeps the fixture's colours, since the boot sector is done before the first system file
  // is looked for.
  expected.Put(12, 8, "Read & verify C:\\IBMBIO.COM", kLightRed);
  expected.Put(13, 8, "Read & verify C:\\IBMDOS.COM", kLightRed);
  expected.Put(14, 8, "Read & verify C:\\COMMAND.COM", kLightRed);
  for (int row = 12; row <= 14; ++row) {
    expected.Put(row, 39, "??", kLightRed).Put(row, 42, "<──>", kLightRed).Put(row, 47, "??", kLightRed);
    expected.Put(row, 52, "Verified successfully!", kLightRed);
  }
  EXPECT_TRUE(ScreenMatches(expected, end.run->Screen(), TerminalColours::Ansi16));
  std::string data = site.Read("KX-DAT.DAT");
  // The records must come from the files that were really found, so their names are passed in
  // place of the default ones.
  EXPECT_TRUE(HoldsRecordsOf(data, site.Objects({"IBMBIO.COM", "IBMDOS.COM", "COMMAND.COM"})));
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

// --- Missing objects ------------------------------------------------------------------------

struct MissingCase {
  const char* name;
  std::vector<std::string> removed;
  std::vector<std::string> shortened;  // cut to 9 bytes, one too few to be an object
  const char* message;
};
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingObject : public ::testing::TestWithParam<MissingCase> {};

// A missing object is a failure and not an alarm: it gives a yellow line and no flag, and the data
// file is kept.
TEST_P(MissingObject, EndsTheVerificationWithAYellowLine) {
  Site site;
  site.Install();
  for (const std::string& name : GetParam().removed) site.Drive().Remove(name);
  for (const std::string& name : GetParam().shortened)
    site.Drive().Replace(name, site.Drive().Read(name).substr(0, 9));
  Finished end = RunToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_EQ(0, end.status.code);
  EXPECT_TRUE(EndsWithMessage(end.run->Screen(), GetParam().message, kYellow));
  EXPECT_TRUE(site.Has("KX-DAT.DAT"));
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

// A file of nine bytes leads to the same message as one that is absent.
INSTANTIATE_TEST_SUITE_P(
    Objects, MissingObject,
    ::testing::Values(
        MissingCase{"FirstSystemFileUnderBothNames", {"IO.SYS"}, {},
                    "System file(s) not found! Program aborted! See Users Manual!"},
        MissingCase{"SecondSystemFileUnderBothNames", {"MSDOS.SYS"}, {},
                    "System file(s) not found! Program aborted! See Users Manual!"},
        MissingCase{"CommandInterpreter", {"COMMAND.COM"}, {},
                    "COMMAND.COM not found in root directory! Program aborted!"},
        MissingCase{"FirstSystemFileTooShortAndNoOtherName", {}, {"IO.SYS"},
                    "System file(s) not found! Program aborted! See Users Manual!"},
        MissingCase{"CommandInterpreterTooShort", {}, {"COMMAND.COM"},
                    "COMMAND.COM not found in root directory! Program aborted!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Installation, SystemFileMissingUnderBothNamesEndsTheRecording) {
  Site site;
  site.Drive().Remove("IO.SYS");
  Finished end = InstallToTheEnd(site);
  ASSERT_TRUE(end.status.exited) << Describe(end.status);
  EXPECT_EQ(0, end.status.code);
  EXPECT_TRUE(EndsWithMessage(end.run->Screen(), "System file(s) not found! Program aborted! See Users Manual!",
                              kYellow));
  // A first run must not leave the program marked read-only when its recording breaks off.
  EXPECT_FALSE(site.IsReadOnly("KX-SHW.EXE"));
}

// --- Escape ---------------------------------------------------------------------------------

// Escape typed while the program holds in the middle of COMMAND.COM: the pass stops in that
// row and leaves no flag.
TEST(Verification, EscapeStopsThePassAndLeavesNoFlag) {
  Site site;
  site.Install();
  auto gate = site.GateAt("COMMAND.COM", kHeldCommandByte);
  auto run = site.Start(*gate);
  ASSERT_TRUE(gate->WaitUntilHeld(*run)) << gate->LastWord() << "\n" << run->Screen().Dump();
  // The key is queued while the program is held. Sent after GoOn, it could arrive when the pass
  // had already finished.
  ASSERT_TRUE(run->TypeWhileNotReading(kEscapeKey));
  gate->GoOn();
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(EndsWithMessage(run->Screen(), "Program aborted by user!", kYellow));
  EXPECT_TRUE(ShowsAt(run->Screen(), 14, 52, "Reading & verifying...", kYellow));
  // Objects are taken in row order, so the three before COMMAND.COM are already done.
  for (int row = 11; row <= 13; ++row)
    EXPECT_TRUE(ShowsAt(run->Screen(), row, 52, "Verified successfully!", kYellow));
  // Unlike a difference in COMMAND.COM, Escape must not leave the boot sector image behind.
  for (const char* gone : {"BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"}) EXPECT_FALSE(site.Has(gone)) << gone;
  EXPECT_TRUE(site.IsReadOnly("KX-DAT.DAT"));
}

}  // namespace
}  // namespace e2e
