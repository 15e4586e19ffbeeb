// The place where a user runs the program: a directory holding a copy of the sealed
// KX-SHW.EXE, and drive C: as a FAT disk image with made-up DOS files. Runs the program there
// in a pseudo-terminal or through pipes, and knows what the screens and files should hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/colours.h"
#include "support/codes.h"
#include "support/expected_screen.h"
#include "support/pty_run.h"
#include "support/read_gate.h"
#include "support/test_drive.h"

namespace e2e {

namespace fs = std::filesystem;

inline const fs::path kFixtures = fs::path(KX_SOURCE_DIR) / "tests" / "fixtures";

inline ExpectedScreen Fixture(const std::string& name) { return ExpectedScreen::Load(kFixtures / name); }

inline const char* const kCorruptedHere = "WARNING: CORRUPTED! <=";
inline const char* const kCorruptedBeyond = "WARNING: CORRUPTED! >>";

using kxcodes::RecordOf;

// The first byte at or after `from` whose code and whose inverse's code are both two
// characters long, so that changing it is a plain changed byte in the data file's terms.
inline size_t PlainByteAt(const std::string& bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x10 && byte <= 0xEF) return i;
  }
  throw std::out_of_range("no plain byte");
}

// A COMMAND.COM as large as a data file allows, whose length must fit its header: about 14 MB
// of codes, the stress drive.
constexpr size_t kLargeCommandSize = 7 * 1024 * 1024;

// The byte of COMMAND.COM at which the tests that act during a run hold it: inside the
// object, with bytes before it and after it.
constexpr size_t kHeldCommandByte = 20000;

// What a terminal sends for the Escape key alone, and for Alt+x (Escape, then the letter).
// A byte of the compiler's note in the program, which the program never executes: the
// program still runs as built, and only its seal tells the change.
inline std::string ChangeCompilerNote(std::string program) {
  size_t note = program.find("GCC: (");
  if (note == std::string::npos) throw std::runtime_error("no compiler note in the program");
  program[note + 1] = 'X';
  return program;
}

inline const char* const kEscapeKey = "\x1b";
inline const char* const kAltX = "\x1bx";

struct SiteSetup {
  SystemFileNames names = SystemFileNames::IoSys;
  size_t commandSize = 47845;
  FatImageShape shape;
};

class Site {
 public:
  explicit Site(const SiteSetup& setup = {})
      : root_("kx-e2e"), dir_(root_.Path() / "GUARD"), drive_(root_.File("drive-c.img"), setup.shape) {
    fs::create_directory(dir_);
    fs::copy_file(KX_PROGRAM, dir_ / "KX-SHW.EXE");
    drive_.Add(MadeUpDosFiles(setup.names, setup.commandSize));
  }

  FatImage& Drive() { return drive_; }
  const fs::path& Dir() const { return dir_; }
  const fs::path& Root() const { return root_.Path(); }
  fs::path File(const std::string& name) const { return dir_ / name; }
  bool Has(const std::string& name) const { return fs::exists(dir_ / name); }
  bool IsReadOnly(const std::string& name) const { return HostFileIsReadOnly(dir_ / name); }
  std::string Read(const std::string& name) const { return ReadHostBytes(dir_ / name); }

  ProgramOptions Options(TerminalColours colours = TerminalColours::Ansi16) const {
    ProgramOptions options;
    options.program = (dir_ / "KX-SHW.EXE").string();
    options.workingDirectory = dir_.string();
    options.environment = {{"KX_DRIVE_C", drive_.Path()}};
    if (colours == TerminalColours::TrueColour) options.environment.push_back({"COLORTERM", "truecolor"});
    if (colours == TerminalColours::None) options.environment.push_back({"NO_COLOR", "1"});
    return options;
  }

  std::unique_ptr<PtyRun> Start(TerminalColours colours = TerminalColours::Ansi16) const {
    return std::make_unique<PtyRun>(Options(colours));
  }

  // A gate that holds the program at its first read of these bytes of a file of drive C:.
  std::unique_ptr<ReadGate> GateAt(const std::string& name, std::vector<size_t> offsets) const {
    std::vector<uint64_t> inImage;
    for (size_t offset : offsets) inImage.push_back(drive_.OffsetOf(name, offset));
    return std::make_unique<ReadGate>(drive_.Path(), inImage);
  }
  std::unique_ptr<ReadGate> GateAt(const std::string& name, size_t offset) const {
    return GateAt(name, std::vector<size_t>{offset});
  }

  // A run with the gate loaded.
  std::unique_ptr<PtyRun> Start(const ReadGate& gate) const {
    ProgramOptions options = Options();
    gate.AddTo(options);
    return std::make_unique<PtyRun>(options);
  }

  // A first run with the space bar typed through a pipe: installs and verifies. Large
  // objects under the sanitizers take a while.
  void Install() const {
    PipeResult run = RunWithPipes(Options(), " ", std::chrono::minutes(4));
    ASSERT_TRUE(run.status.exited) << Describe(run.status) << "\n" << run.output << run.errors;
    EXPECT_EQ(run.status.code, 0) << run.errors;
    ASSERT_TRUE(Has("KX-DAT.DAT")) << run.output << run.errors;
  }

  // Boot sector, system files and COMMAND.COM as drive C: holds them now.
  std::vector<std::string> Objects(const std::vector<std::string>& names = {"IO.SYS", "MSDOS.SYS",
                                                                            "COMMAND.COM"}) const {
    std::vector<std::string> objects{drive_.BootSector()};
    for (const auto& name : names) objects.push_back(drive_.Read(name));
    return objects;
  }

 private:
  TemporaryDirectory root_;
  fs::path dir_;
  FatImage drive_;
};

// The data file an installation writes for these objects, but for its 36-character notice.
inline std::string DataFileBody(const std::vector<std::string>& objects) {
  std::string records;
  for (const auto& object : objects) records += RecordOf(object);
  return records;
}

// The data file is header, the records of exactly these objects, and the notice.
inline ::testing::AssertionResult HoldsRecordsOf(const std::string& data, const std::vector<std::string>& objects) {
  std::string body = DataFileBody(objects);
  if (data.size() != 8 + body.size() + 36)
    return ::testing::AssertionFailure() << "data file of " << data.size() << " bytes for records of " << body.size();
  if (data.compare(8, body.size(), body) != 0) return ::testing::AssertionFailure() << "the records differ";
  return ::testing::AssertionSuccess();
}


inline ::testing::AssertionResult ScreenMatches(const ExpectedScreen& expected, const VtermScreen& screen,
                                               TerminalColours colours) {
  std::string differences = expected.Differences(screen, colours);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

// Cell colours of a row's text as PC colours, for messages: checks each cell of the text.
inline ::testing::AssertionResult ShowsAt(const VtermScreen& screen, int row, int column,
                                          const std::string& text, int pcColour,
                                          TerminalColours colours = TerminalColours::Ansi16) {
  ExpectedScreen expected(row, row);
  for (int c = 1; c <= 80; ++c) expected.Put(row, c, "?");
  expected.Put(row, column, text, pcColour);
  std::string differences = expected.Differences(screen, colours);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << "\nwhole screen:\n" << screen.Dump();
}

// Row 23 holds exactly this message in this colour, and nothing else is on rows 20 to 25.
inline ::testing::AssertionResult EndsWithMessage(const VtermScreen& screen, const std::string& message,
                                                  int pcColour) {
  ExpectedScreen expected(20, 25);
  for (int row = 20; row <= 25; ++row) expected.Put(row, 1, std::string(80, ' '));
  expected.Put(23, 1, message, pcColour);
  std::string differences = expected.Differences(screen, TerminalColours::Ansi16);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << "\nwhole screen:\n" << screen.Dump();
}

// What a two-character code field shows after the codes of the first `count` bytes were
// written into it one after another: a one-character code leaves the second character of an
// earlier two-character code beside it.
inline std::string CodesLeftBy(const std::string& bytes, size_t count) {
  std::string field = "  ";
  for (size_t i = 0; i < count; ++i) {
    std::string code = kxcodes::PrintfHex(static_cast<unsigned char>(bytes[i]));
    field.replace(0, code.size(), code);
  }
  return field;
}

// The rows of the status screen that a pass or a recording stopped in the boot sector leaves:
// row 11 as written, rows 12 to 14 empty, and the message on row 23.
inline ExpectedScreen StoppedInTheBootSector(const std::string& message) {
  ExpectedScreen expected = Fixture("verified_screen.txt");
  for (int row = 12; row <= 14; ++row)
    expected.Put(row, 7, std::string(30, ' ')).Put(row, 38, std::string(12, ' ')).Put(row, 51, std::string(24, ' '));
  expected.Put(23, 1, message, kYellow);
  return expected;
}

// The screen of a verification that took Escape after the boot sector's byte number `bytes`.
inline ExpectedScreen VerificationStoppedAt(const std::string& bootSector, size_t bytes) {
  ExpectedScreen expected = StoppedInTheBootSector("Program aborted by user!");
  std::string codes = CodesLeftBy(bootSector, bytes);
  expected.Put(11, 39, codes, kYellow).Put(11, 47, codes, kYellow);
  expected.Put(11, 52, "Reading & verifying...", kYellow);
  return expected;
}

// The screen of a recording that took Escape after the boot sector's byte number `bytes`.
inline ExpectedScreen RecordingStoppedAt(const std::string& bootSector, size_t bytes) {
  ExpectedScreen expected = StoppedInTheBootSector("Automatic installation aborted by user!");
  expected.Put(11, 8, "Read & encode BOOT SECTOR", kYellow);
  expected.Put(11, 39, "───    ───", kYellow).Put(11, 43, CodesLeftBy(bootSector, bytes), kYellow);
  expected.Put(11, 52, "Writing to data file..", kYellow);
  return expected;
}

// The plain transcript of a run whose output is no terminal, laid onto an emulated terminal
// row by row, compared with an expected screen.
inline ::testing::AssertionResult TranscriptShows(const std::string& transcript, const ExpectedScreen& expected) {
  if (transcript.find('\x1b') != std::string::npos)
    return ::testing::AssertionFailure() << "terminal sequences in the transcript:\n" << transcript;
  std::vector<std::string> lines;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Rows 1 to 24, but empty rows at the end are left out.
  if (lines.size() > 24 || (!lines.empty() && lines.back().empty()))
    return ::testing::AssertionFailure() << lines.size() << " lines, the last one empty or beyond row 24:\n"
                                         << transcript;
  VtermScreen screen;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i].back() == ' ')
      return ::testing::AssertionFailure() << "trailing blanks on line " << i + 1;
    screen.Feed("\x1b[" + std::to_string(i + 1) + ";1H" + lines[i]);
  }
  std::string differences = expected.Differences(screen, TerminalColours::None);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

}  // namespace e2e
