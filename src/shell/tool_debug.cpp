// DEBUG: a stand-in keeping one 64 KiB working segment, with the commands L (load sectors or
// the named file), R (show or change registers), N (name a file), W (write BX:CX bytes to the
// named file) and Q. Numbers are hexadecimal. Any other input is answered with "^ Error"
// under the offending character. Only loaded memory is ever written: after a failed L the
// memory counts as unloaded and W writes nothing; it removes an earlier file of that name
// instead, which W would have replaced, so that an unreadable boot sector never leaves an
// old copy behind to pass for it; a W cut short by a full disk removes what it wrote, for
// the same reason. Disk sectors are never written.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/hex_text.h"
#include "dos/channels.h"
#include "dos/dos_path.h"
#include "shell/dos_tools.h"
#include "dos/drive.h"

namespace {

constexpr size_t kSegmentSize = 0x10000;
constexpr uint32_t kProgramOffset = 0x100;
constexpr size_t kSectorSize = 512;
constexpr uint32_t kDriveC = 2;
constexpr uint16_t kSegment = 0x0F00;

enum Register { AX, BX, CX, DX, SP, BP, SI, DI, DS, ES, SS, CS, IP, kRegisterCount };
constexpr std::array<const char*, kRegisterCount> kRegisterNames = {
    "AX", "BX", "CX", "DX", "SP", "BP", "SI", "DI", "DS", "ES", "SS", "CS", "IP"};

// Bad input at a column of the line as DEBUG shows it (the prompt is column 0).
struct BadInput {
  size_t column;
};

uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
}

// A command line being read; positions count from the line's first character.
class Cursor {
 public:
  explicit Cursor(std::string_view line, size_t at = 0) : line_(line), at_(at) {}

  void SkipSeparators() {
    while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == ',')) {
      ++at_;
    }
  }
  bool AtEnd() {
    SkipSeparators();
    return at_ >= line_.size();
  }
  void ExpectEnd() {
    if (!AtEnd()) Fail();
  }
  [[noreturn]] void Fail() const { throw BadInput{at_ + 1}; }
  char Peek(size_t ahead = 0) const {
    return at_ + ahead < line_.size() ? line_[at_ + ahead] : '\0';
  }
  size_t Position() const { return at_; }
  void Advance(size_t count) { at_ += count; }

  // A hexadecimal number of at most 16 bits.
  uint32_t Hex() {
    SkipSeparators();
    size_t start = at_;
    uint32_t value = 0;
    while (std::isxdigit(static_cast<unsigned char>(Peek()))) {
      value = value * 16 + HexDigit(Peek());
      if (value > 0xFFFF) {
        at_ = start;
        Fail();
      }
      ++at_;
    }
    if (at_ == start) Fail();
    return value;
  }

  // An address [segment:]offset; the segment (a register name or a number) is the working one.
  uint32_t Address() {
    SkipSeparators();
    std::string two{static_cast<char>(std::toupper(static_cast<unsigned char>(Peek()))),
                    static_cast<char>(std::toupper(static_cast<unsigned char>(Peek(1))))};
    bool segmentRegister = two == "CS" || two == "DS" || two == "ES" || two == "SS";
    if (segmentRegister && Peek(2) == ':') {
      Advance(3);
      return Hex();
    }
    uint32_t first = Hex();
    if (Peek() != ':') return first;
    Advance(1);
    return Hex();
  }

  std::string_view Rest() const { return line_.substr(std::min(at_, line_.size())); }

 private:
  std::string_view line_;
  size_t at_;
};

std::string Trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

class DebugSession {
 public:
  explicit DebugSession(ToolStreams& streams) : streams_(streams) {
    registers_[SP] = 0xFFEE;
    registers_[DS] = registers_[ES] = registers_[SS] = registers_[CS] = kSegment;
    registers_[IP] = kProgramOffset;
  }

  void Name(std::string_view text) {
    std::string name = Trimmed(text);
    fileName_ = name.substr(0, name.find_first_of(" \t"));
  }

  void LoadNamedFile(uint32_t offset) {
    loaded_ = false;
    std::string content;
    try {
      DosPath path = ParseDosPath(fileName_, Wildcards::Refused, "DEBUG");
      std::unique_ptr<FileSource> source =
          DriveOf(path).OpenForReading(path.components, OpenPurpose::Input);
      uint64_t length = source->Length();
      if (length > kSegmentSize - offset) return Say("Insufficient memory");
      content.resize(length);
      content.resize(source->ReadAt(0, reinterpret_cast<unsigned char*>(content.data()), length));
    } catch (const Failure&) {
      return Say("File not found");
    }
    std::copy(content.begin(), content.end(), MemoryUpTo(offset + content.size()) + offset);
    registers_[BX] = static_cast<uint16_t>(content.size() >> 16);
    registers_[CX] = static_cast<uint16_t>(content.size() & 0xFFFF);
    loaded_ = true;
  }

  // Runs one command line; false after Q.
  bool Run(std::string_view line) {
    Cursor cursor(line);
    if (cursor.AtEnd()) return true;
    char command = static_cast<char>(std::toupper(static_cast<unsigned char>(cursor.Peek())));
    cursor.Advance(1);
    switch (command) {
      case 'Q': return false;
      case 'N': Name(cursor.Rest()); return true;
      case 'R': Registers(cursor); return true;
      case 'L': Load(cursor); return true;
      case 'W': Write(cursor); return true;
      default: break;
    }
    throw BadInput{cursor.Position()};
  }

  void Say(std::string_view text) { streams_.output.Line(text); }

  std::optional<std::string> ReadEchoedLine() {
    std::optional<std::string> line = streams_.input.ReadLine();
    if (line) streams_.output.Line(*line);
    return line;
  }

  void ReportBadInput(size_t column) { Say(std::string(column, ' ') + "^ Error"); }

 private:
  void Registers(Cursor& cursor) {
    if (cursor.AtEnd()) return ShowRegisters();
    size_t start = cursor.Position();
    std::string name;
    while (std::isalpha(static_cast<unsigned char>(cursor.Peek())) && name.size() < 2) {
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(cursor.Peek())));
      cursor.Advance(1);
    }
    if (name == "PC") name = "IP";
    auto found = std::find(kRegisterNames.begin(), kRegisterNames.end(), name);
    if (found == kRegisterNames.end()) throw BadInput{start + 1};
    cursor.ExpectEnd();
    size_t index = static_cast<size_t>(found - kRegisterNames.begin());
    Say(name + " " + HexText(registers_[index], 4));
    streams_.output.Text(":");
    std::optional<std::string> answer = ReadEchoedLine();
    if (!answer) return;
    Cursor value(*answer);
    if (value.AtEnd()) return;
    uint32_t number = value.Hex();
    value.ExpectEnd();
    registers_[index] = static_cast<uint16_t>(number);
  }

  // "AX=0000  BX=0000 ..." for the registers first to last.
  std::string RegisterLine(size_t first, size_t last) const {
    std::string line;
    for (size_t i = first; i <= last; ++i) {
      if (i != first) line += "  ";
      line += std::string(kRegisterNames[i]) + "=" + HexText(registers_[i], 4);
    }
    return line;
  }

  void ShowRegisters() {
    Say(RegisterLine(AX, DI));
    Say(RegisterLine(DS, IP) + "   NV UP EI PL NZ NA PO NC");
  }

  void Load(Cursor& cursor) {
    if (cursor.AtEnd()) return LoadNamedFile(kProgramOffset);
    uint32_t offset = cursor.Address();
    if (cursor.AtEnd()) return LoadNamedFile(offset);
    uint32_t drive = cursor.Hex();
    uint32_t sector = cursor.Hex();
    cursor.SkipSeparators();
    size_t countAt = cursor.Position();
    uint32_t count = cursor.Hex();
    cursor.ExpectEnd();
    if (count == 0 || offset + count * kSectorSize > kSegmentSize) throw BadInput{countAt + 1};
    loaded_ = false;
    std::string driveName(1, static_cast<char>('A' + std::min<uint32_t>(drive, 25)));
    // Only logical sector 0 of drive C:, the boot sector, can be read here.
    if (drive != kDriveC || sector != 0 || count != 1) {
      return Say("Disk error reading drive " + driveName);
    }
    SectorImage image{};
    try {
      image = DriveC().ReadSector0();
    } catch (const Failure&) {
      return Say("Disk error reading drive C");
    }
    std::copy(image.begin(), image.end(), MemoryUpTo(offset + image.size()) + offset);
    loaded_ = true;
  }

  void Write(Cursor& cursor) {
    uint32_t offset = kProgramOffset;
    if (!cursor.AtEnd()) {
      offset = cursor.Address();
      if (!cursor.AtEnd()) {
        uint32_t drive = cursor.Hex();
        cursor.Hex();
        cursor.Hex();
        cursor.ExpectEnd();
        char letter = static_cast<char>('A' + std::min<uint32_t>(drive, 25));
        return Say(std::string("Write protect error writing drive ") + letter);
      }
    }
    if (fileName_.empty()) return Say("(W)rite error, no destination defined");
    if (!loaded_) {
      RemoveEarlierFile();
      return Say("(W)rite error, nothing loaded to write");
    }
    uint32_t size = (static_cast<uint32_t>(registers_[BX]) << 16) | registers_[CX];
    if (size > kSegmentSize - offset) return Say("(W)rite error, more bytes than memory holds");
    WriteNamedFile(offset, size);
  }

  // The file layer's deletion keeps its rules: never a read-only file, a link or an open file.
  void RemoveEarlierFile() {
    if (HasWildcards(fileName_)) return;
    try {
      DeleteFiles(fileName_);
    } catch (const Failure&) {
      // No earlier file, or one that may not be deleted.
    }
  }

  void WriteNamedFile(uint32_t offset, uint32_t size) {
    try {
      DosPath path = ParseDosPath(fileName_, Wildcards::Refused, "DEBUG");
      OutputFile file = DriveOf(path).OpenForWriting(path.components);
      if (!CutToLengthZero(file.descriptor.Get())) return Say("(W)rite error");
      Say("Writing " + HexText(size, 5) + " bytes");
      const unsigned char* bytes = MemoryUpTo(offset + size) + offset;
      size_t done = 0;
      while (done < size) {
        ssize_t n = write(file.descriptor.Get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          RemoveEarlierFile();  // a part of the memory must not pass for all of it
          return Say("Disk full");
        }
        done += static_cast<size_t>(n);
      }
    } catch (const Failure& failure) {
      Say(failure.Is(DosError::PathFileAccess) ? "Access denied" : "File creation error");
    }
  }

  // The segment, held up to the highest address used so far; the rest of it is zeros.
  unsigned char* MemoryUpTo(size_t end) {
    if (memory_.size() < end) memory_.resize(end);
    return memory_.data();
  }

  ToolStreams& streams_;
  std::vector<unsigned char> memory_;
  std::array<uint16_t, kRegisterCount> registers_{};
  bool loaded_ = false;
  std::string fileName_;
};

}  // namespace

void RunDebug(std::string_view arguments, ToolStreams& streams) {
  DebugSession session(streams);
  std::string file = Trimmed(arguments);
  if (!file.empty()) {
    session.Name(file);
    session.LoadNamedFile(kProgramOffset);
  }
  for (;;) {
    streams.output.Text("-");
    std::optional<std::string> line = session.ReadEchoedLine();
    if (!line) return;
    try {
      if (!session.Run(*line)) return;
    } catch (const BadInput& bad) {
      session.ReportBadInput(bad.column);
    }
  }
}
