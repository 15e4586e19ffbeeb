// Whole runs in-process for the operations' tests (support/in_process_run.h), with sample
// objects and a boot sector picture of their own, and the screen compared with text fixtures.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "data/byte_code.h"
#include "data/data_file.h"
#include "support/expected_screen.h"
#include "support/in_process_run.h"

namespace kxtest {

using namespace kxsupport;

inline Bytes DataFileAround(const std::string& body) {
  std::string header = HexText(static_cast<uint32_t>(7 + body.size()));
  header.resize(7, ' ');
  return header + body;
}

// The screen's text and colours, cell by cell, against a picture kept as a text fixture
// (support/expected_screen.h): a description of every differing cell, empty when it matches.
inline std::string CompareWithPicture(const Screen& screen, const std::string& fixtureName) {
  return ExpectedScreen::Load(fs::path(KX_SOURCE_DIR) / "tests/fixtures" / fixtureName)
      .Differences(screen);
}

// The UTF-8 text of count cells from (row, column).
inline std::string TextAt(int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Cp437ToUtf8(CurrentScreen().CharacterAt(row, column + i));
  return text;
}


// A first run's boot sector picture: bytes of one- and two-character codes, the neighbours
// 01 02 at offset 20, and a last byte of a one-character code.
inline Bytes DefaultBootSector() {
  Bytes sector = PatternedBootSector();
  sector[20] = '\x01';
  sector[21] = '\x02';
  sector[511] = '\x0A';
  return sector;
}

// A small object: two-character codes, one-character codes, the neighbours 01 02, and a
// last byte "A" of one character.
inline Bytes SampleObject(char tag) {
  using namespace std::string_literals;
  return "\x4D\x5A"s + tag + "\x01\x02\x90\x00\x0F\x10\xFF"s + tag + "\x33\x0A"s;
}

class WholeRunTest : public InProcessRun {
 protected:
  void SetUp() override {
    InProcessRun::SetUp();
    bootSector_ = DefaultBootSector();
    PutObject("IO.SYS", SampleObject('\x41'));
    PutObject("MSDOS.SYS", SampleObject('\x42'));
    PutObject("COMMAND.COM", SampleObject('\x43'));
  }

  // An installation that completes, leaving a valid data file for the runs that follow.
  void Install() {
    ASSERT_EQ(Run(" "), 0);
    ASSERT_TRUE(fs::exists(work_ / "KX-DAT.DAT")) << RowAt(23);
  }
};

}  // namespace kxtest
