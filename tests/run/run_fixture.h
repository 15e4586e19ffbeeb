// Whole runs in-process for the run control and integrity data tests (support/in_process_run.h),
// with made-up system files and a boot sector picture of their own.
#pragma once

#include <string>

#include "base/hex_text.h"
#include "data/byte_code.h"
#include "data/data_file.h"
#include "run/dispatch_hook.h"
#include "support/in_process_run.h"

namespace kxrun {

using namespace kxsupport;

// A message line as the program writes it: the text from column 1 of row 23, all of it in
// one colour on black, nothing behind it.
inline void ExpectMessageLine(const std::string& text, int colour) {
  EXPECT_EQ(RowAt(23), text);
  for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
    ASSERT_EQ(ColourAt(23, column), colour) << "column " << column;
  }
}

inline Bytes BootSectorPicture() {
  Bytes sector = PatternedBootSector();
  sector[511] = '\xAA';
  return sector;
}

// A made-up object of one- and two-character codes, at least 10 bytes long.
inline Bytes MadeUpObject(char tag) {
  Bytes object = "\x4D\x5A";
  object += tag;
  object += std::string("\x00\x0A\x0F\x10\xFF\x01\x1A", 7);
  object += tag;
  return object;
}

class RunFixture : public InProcessRun {
 protected:
  void SetUp() override {
    InProcessRun::SetUp();
    bootSector_ = BootSectorPicture();
    PutObject("IO.SYS", MadeUpObject('\x41'));
    PutObject("MSDOS.SYS", MadeUpObject('\x42'));
    PutObject("COMMAND.COM", MadeUpObject('\x43'));
  }

  void TearDown() override {
    SetDispatchHook(nullptr);
    InProcessRun::TearDown();
  }

  // The records of the four objects as they stand now, in list order.
  std::string RecordsOfObjects() const {
    return RecordOf(bootSector_) + RecordOf(Object("IO.SYS")) + RecordOf(Object("MSDOS.SYS")) +
           RecordOf(Object("COMMAND.COM"));
  }

  // A data file as an installation writes it for the objects as they stand now.
  Bytes SoundDataFile() const {
    const std::string body = "O" + RecordsOfObjects() + NoticeOf(bootSector_, Object("IO.SYS"),
                                                                 Object("MSDOS.SYS"),
                                                                 Object("COMMAND.COM"));
    std::string header = HexText(static_cast<uint32_t>(7 + body.size()));
    header.resize(7, ' ');
    return header + body;
  }
};

}  // namespace kxrun
