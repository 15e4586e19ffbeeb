// Input that never ends (`yes` into standard input, as an unattended job might give it): the
// run completes under an address-space limit of 1 GiB, because the key queue holds 15 keys
// as a PC's type-ahead buffer does and the rest stays unread. Keys typed far ahead are not
// lost: the one behind many others is still taken.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "site.h"

namespace e2e {
namespace {

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// While a key waits the objects are compared a byte at a time, so the large COMMAND.COM
// here is of 1 MB: a few seconds of a run that polls for keys all along.
constexpr size_t kInputCommandSize = 1024 * 1024;

// The sanitizers reserve far more address space than any limit a test could set; there the
// same bound is checked on the resident memory the run reached instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif

struct EndlessRun {
  bool exited = false;
  int code = -1;
  std::string output;
  long peakKiB = 0;  // the largest resident set of the run's processes
};

// `yes TEXT | KX-SHW.EXE` in the site's folder, standard output a pipe, under the limit.
EndlessRun RunWithEndlessInput(Site& site, const std::string& text) {
  int output[2];
  EndlessRun run;
  if (pipe(output) != 0) return run;
  const std::string program = site.File("KX-SHW.EXE").string();
  const std::string drive = site.Drive().Path();
  const std::string folder = site.Dir().string();
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("KX_DRIVE_C", drive.c_str(), 1);
    unsetenv("COMSPEC");
    signal(SIGPIPE, SIG_DFL);
    if (kAddressSpaceLimited) {
      const rlimit limit{kAddressSpace, kAddressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execl("/bin/sh", "sh", "-c", "yes \"$1\" | exec \"$2\"", "sh", text.c_str(), program.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);  // a run that never ends fails the test
      break;
    }
    char piece[4096];
    const ssize_t got = read(output[0], piece, sizeof piece);
    if (got <= 0) break;
    run.output.append(piece, static_cast<size_t>(got));
  }
  close(output[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

enum class Start { FirstRun, Verification };

struct EndlessCase {
  const char* name;
  Start start;
  std::string typed;  // what `yes` repeats
  size_t commandSize;
};
void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.name; }

class EndlessInput : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessInput, RunCompletesWithMemoryBounded) {
  const EndlessCase& c = GetParam();
  Site site({SystemFileNames::IoSys, c.commandSize, {}});
  if (c.start == Start::Verification) site.Install();

  const EndlessRun run = RunWithEndlessInput(site, c.typed);
  EXPECT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.code, 0) << run.output;
  for (int row = 11; row <= 14; ++row) {
    std::string text;
    size_t start = 0;
    for (int at = 1; at < row && start != std::string::npos; ++at) {
      start = run.output.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start != std::string::npos) text = run.output.substr(start, run.output.find('\n', start) - start);
    EXPECT_NE(text.find("Verified successfully!"), std::string::npos) << "row " << row << "\n"
                                                                       << run.output;
  }
  EXPECT_TRUE(site.Has("KX-DAT.DAT"));
  EXPECT_LT(static_cast<rlim_t>(run.peakKiB) * 1024, kAddressSpace);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessInput,
    ::testing::Values(
        EndlessCase{"SpacesIntoAFirstRun", Start::FirstRun, " ", 47845},
        EndlessCase{"SpacesIntoAFirstRunOfALargeDrive", Start::FirstRun, " ", kInputCommandSize},
        EndlessCase{"LettersIntoAVerification", Start::Verification, "x", kInputCommandSize},
        EndlessCase{"SpacesIntoAVerification", Start::Verification, " ", kInputCommandSize}),
    [](const auto& info) { return std::string(info.param.name); });

// Forty keys the prompt ignores, then the space bar: the queue holds 15 of them at a time,
// and the space bar, left in the pipe meanwhile, still starts the installation.
TEST(TypeAheadBuffer, AKeyBehindManyOthersIsTaken) {
  Site site;
  PipeResult run = RunWithPipes(site.Options(), std::string(40, 'x') + " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_TRUE(site.Has("KX-DAT.DAT")) << run.output;
}

}  // namespace
}  // namespace e2e
