// The stress drive: a COMMAND.COM of 7 MB, as large as a data file's header allows. The pass
// keeps its memory flat however far into the object it has read, and takes Escape at the
// place where it was typed, not at the end of the object.
#include <gtest/gtest.h>

#include <fstream>

#include "site.h"

namespace e2e {
namespace {

constexpr size_t kMiB = 1024 * 1024;

// COMMAND.COM holds bytes A0 to AF from 4 MiB to 6 MiB, and nowhere else: a code shown that
// begins with "A" was taken there.
constexpr size_t kMarkedFrom = 4 * kMiB;
constexpr size_t kMarkedTo = 6 * kMiB;

bool Marked(char byte) { return (static_cast<unsigned char>(byte) & 0xF0) == 0xA0; }

std::string StressCommandInterpreter() {
  std::string bytes = MadeUpBytes(kLargeCommandSize, 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const bool inside = i >= kMarkedFrom && i < kMarkedTo;
    if (inside) bytes[i] = static_cast<char>(0xA0 | (bytes[i] & 0x0F));
    if (!inside && Marked(bytes[i])) bytes[i] = static_cast<char>(bytes[i] & 0x5F);
  }
  return bytes;
}

// The resident memory of a process in KiB, from /proc.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(StressDrive, MemoryStaysFlatAndEscapeIsTakenWhereItWasTyped) {
  Site site({SystemFileNames::IoSys, kLargeCommandSize, {}});
  site.Drive().Replace("COMMAND.COM", StressCommandInterpreter());
  site.Install();
  auto gate = site.GateAt("COMMAND.COM", {1 * kMiB, 5 * kMiB});
  auto run = site.Start(*gate);

  ASSERT_TRUE(gate->WaitUntilHeld(*run)) << gate->LastWord() << "\n" << run->Screen().Dump();
  const long early = ResidentKiB(run->Pid());
  gate->GoOn();
  ASSERT_TRUE(gate->WaitUntilHeld(*run)) << gate->LastWord() << "\n" << run->Screen().Dump();
  const long late = ResidentKiB(run->Pid());
  ASSERT_GT(early, 0);
  // 4 MiB of the object and 8 MiB of its codes were read in between.
  EXPECT_LT(late - early, 2048) << "resident " << early << " KiB at 1 MiB, " << late << " KiB at 5 MiB";
  ASSERT_TRUE(run->TypeWhileNotReading(kEscapeKey));
  gate->GoOn();

  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(EndsWithMessage(run->Screen(), "Program aborted by user!", kYellow));
  EXPECT_TRUE(ShowsAt(run->Screen(), 14, 52, "Reading & verifying...", kYellow));
  // The last byte compared lies within 1 MiB of the place where Escape was typed.
  EXPECT_EQ("A", run->Screen().Text(14, 39, 1)) << run->Screen().Dump();
  EXPECT_EQ("A", run->Screen().Text(14, 47, 1)) << run->Screen().Dump();
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

}  // namespace
}  // namespace e2e
