// The console on the host: keys from a pipe, the plain transcript, and, in a pseudo-terminal,
// raw mode, drawing, and giving the terminal back on every way the run ends (signals, a second
// signal, a signal nobody answers, Ctrl-Z and continuing). For the terminal cases this test
// program runs itself as the program under test, with KX_CONSOLE_SCENARIO naming what to play.
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "base/failure.h"
#include "console/screen.h"
#include "console/test_console.h"
#include "support/pty_run.h"

namespace {

using namespace std::chrono_literals;

// --- Scenarios, played in the pseudo-terminal by a copy of this program ------------------

// Draws, answers keys (Up, Escape) on the screen, ends on "q".
int DrawScenario() {
  TakeConsole();
  SetColour(14, 0);
  ClearScreen();
  SelectTextScreen();
  MoveCursor(5, 3);
  WriteText("inside");
  SetColour(28, 1);
  MoveCursor(6, 3);
  WriteText(Cp437FromUtf8("▐blink▌"));
  SetColour(14, 0);
  while (KeysMayStillCome()) {
    std::string key = PollKey();
    if (key == "q") break;
    if (key == std::string("\0H", 2)) {
      MoveCursor(7, 3);
      WriteText("up seen");
    }
    if (key == "\x1b") {
      MoveCursor(8, 3);
      WriteText("escape seen");
    }
    if (key == "b") {
      MoveCursor(9, 3);
      WriteText("beep");
      Beep();
    }
    if (key == "r") {  // the terminal grows; the kernel tells the program by SIGWINCH
      winsize size{30, 100, 0, 0};
      ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
    }
  }
  MoveCursor(23, 1);
  WriteLine("bye");
  GiveConsoleBack();
  return 0;
}

// Polls until a signal interrupts, then ends the run as run control does.
int InterruptScenario() {
  TakeConsole();
  MoveCursor(5, 1);
  WriteText("ready");
  try {
    for (;;) PollKey();
  } catch (const RunInterrupted& interrupted) {
    MoveCursor(23, 1);
    WriteLine("interrupted");
    GiveConsoleBack();
    return 100 + interrupted.signalNumber;
  }
}

// Takes the terminal twice and gives it back each time, then waits: signals after a run are
// the process's own again, and a second run answers them as the first did.
int AfterScenario() {
  for (int run = 0; run < 2; ++run) {
    TakeConsole();
    MoveCursor(5, 1);
    WriteText(run == 0 ? "first" : "second");
    GiveConsoleBack();
  }
  (void)!write(STDOUT_FILENO, "given back", 10);
  for (;;) pause();
}

// A run after a run: the second answers an ending signal as the first would have.
int AgainScenario() {
  TakeConsole();
  GiveConsoleBack();
  return InterruptScenario();
}

// Takes the terminal and then never calls the console again.
int StuckScenario() {
  TakeConsole();
  MoveCursor(5, 1);
  WriteText("ready");
  FlushConsole();
  for (;;) pause();
}

// Plays the part of a job-control shell: the drawing scenario runs as a foreground job that
// Ctrl-Z stops; while it is stopped the shell owns the terminal, writes "<stopped>" and
// continues the job on a typed line.
int StopScenario() {
  signal(SIGTTOU, SIG_IGN);
  int handedOver[2];
  if (pipe(handedOver) != 0) return 122;
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    close(handedOver[1]);
    char word = 0;
    (void)!read(handedOver[0], &word, 1);  // until the shell has handed the terminal over
    close(handedOver[0]);
    signal(SIGTTOU, SIG_DFL);
    _exit(DrawScenario());
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  close(handedOver[0]);
  close(handedOver[1]);  // the job's read ends here
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) return 120;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (!WIFSTOPPED(status)) return 121;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    (void)!write(STDOUT_FILENO, "<stopped>", 9);
    char line[16];
    (void)!read(STDIN_FILENO, line, sizeof line);
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
}

int RunScenario(std::string_view name) {
  UseHostConsole();
  if (name == "draw") return DrawScenario();
  if (name == "interrupt") return InterruptScenario();
  if (name == "stuck") return StuckScenario();
  if (name == "stop") return StopScenario();
  if (name == "after") return AfterScenario();
  if (name == "again") return AgainScenario();
  return 99;
}

// The scenario is played once the whole program is set up, before the first test would run.
class ScenarioPlayer : public testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("KX_CONSOLE_SCENARIO");
    if (name != nullptr) _exit(RunScenario(name));
  }
};

[[maybe_unused]] testing::Environment* const scenarioPlayer =
    testing::AddGlobalTestEnvironment(new ScenarioPlayer);

ProgramOptions Scenario(const char* name, int rows = 25, int columns = 80) {
  ProgramOptions options;
  char self[PATH_MAX] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  options.program = std::string(self, length > 0 ? static_cast<size_t>(length) : 0);
  options.environment = {{"KX_CONSOLE_SCENARIO", name}};
  options.rows = rows;
  options.columns = columns;
  return options;
}

bool Raw(const termios& modes) {
  return !(modes.c_lflag & (ICANON | ECHO)) && (modes.c_lflag & ISIG);
}

// --- In the pseudo-terminal --------------------------------------------------------------

TEST(TerminalConsole, DrawsInRawModeReadsKeysAndGivesTheTerminalBack) {
  PtyRun run(Scenario("draw"));
  ASSERT_TRUE(run.WaitForText("  inside")) << run.Screen().Dump();
  EXPECT_TRUE(Raw(run.ModesNow())) << "no echo, no line buffering, but signals on";
  EXPECT_EQ(run.Screen().Foreground(5, 3), CellColour::Indexed(11)) << "yellow is ANSI 11";
  EXPECT_EQ(run.Screen().Background(6, 4), CellColour::Indexed(4)) << "PC blue is ANSI 4";
  EXPECT_EQ(run.Screen().CellText(6, 3), "▐");

  run.Type("\x1b[A");
  ASSERT_TRUE(run.WaitForText("up seen")) << run.Screen().Dump();
  EXPECT_FALSE(run.Screen().Contains("escape seen")) << "the Up sequence is no Escape";
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitForText("escape seen")) << "a lone Escape arrives after its short wait";
  run.Type("q");
  ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);

  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
  EXPECT_EQ(run.Screen().RowText(23), "bye");
  EXPECT_EQ(run.Screen().Cursor(), (CellPosition{24, 1}));
  EXPECT_EQ(run.Output().find("\x1b[?1049h"), std::string::npos) << "stays on the main screen";
  EXPECT_NE(run.Output().find("\x1b[?7l"), std::string::npos) << "auto-wrap was off";
  // Auto-wrap is on again and the scrolling region is gone: text runs on and scrolls row 25.
  run.FeedTerminal(std::string(85, 'w'));
  EXPECT_EQ(run.Screen().CellText(25, 5), "w");
}

TEST(TerminalConsole, BellFollowsTheScreenOutput) {
  PtyRun run(Scenario("draw"));
  ASSERT_TRUE(run.WaitForText("  inside")) << run.Screen().Dump();
  run.Type("b");
  ASSERT_TRUE(run.WaitUntil([](const VtermScreen& s) { return s.BellCount() == 1; }));
  EXPECT_TRUE(run.Screen().Contains("  beep")) << "the text written before the bell is shown";
  run.Type("q");
  EXPECT_TRUE(run.WaitForExit().exited);
}

TEST(TerminalConsole, ResizeRepaintsFromTheModel) {
  PtyRun run(Scenario("draw"));
  ASSERT_TRUE(run.WaitForText("  inside")) << run.Screen().Dump();
  size_t before = run.Output().size();
  run.Type("r");
  ASSERT_TRUE(run.WaitUntil([&](const VtermScreen&) {
    return run.Output().find("\x1b[2J", before) != std::string::npos;
  })) << "the terminal is cleared for the repaint";
  ASSERT_TRUE(run.WaitForText("  inside")) << run.Screen().Dump();
  EXPECT_EQ(run.Screen().CellText(6, 3), "▐");
  run.Type("q");
  EXPECT_TRUE(run.WaitForExit().exited);
  EXPECT_EQ(run.Screen().RowText(23), "bye");
}

TEST(TerminalConsole, DumbTerminalGetsOnlyThePlainTranscript) {
  ProgramOptions options = Scenario("draw");
  options.environment.emplace_back("TERM", "dumb");
  PtyRun run(options);
  run.Type("q");
  ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  EXPECT_EQ(run.Output().find('\x1b'), std::string::npos) << "no control sequences at all";
  EXPECT_NE(run.Output().find("\r\n\r\n\r\n\r\n  inside\r\n  ▐blink▌\r\n"), std::string::npos)
      << run.Output();
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

TEST(TerminalConsole, SmallTerminalShowsWhatFitsAndPrintsTheScreenAtTheEnd) {
  PtyRun run(Scenario("draw", 20, 60));
  ASSERT_TRUE(run.WaitForText("  inside")) << run.Screen().Dump();
  EXPECT_EQ(run.Screen().RowText(5), "  inside");
  run.Type("q");
  ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  // Row 23 of the screen lay below the terminal; the transcript at the end shows it.
  std::string output = run.Output();
  size_t transcript = output.rfind("  inside");
  ASSERT_NE(transcript, std::string::npos);
  EXPECT_NE(output.find("bye", transcript), std::string::npos) << output.substr(transcript);
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

struct SignalCase {
  const char* name;
  int signalNumber;
  const char* typed;  // typed at the terminal instead of sent, when not null
  const char* scenario = "interrupt";
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, InterruptsTheNextConsoleOperationAndTheRunEndsCleanly) {
  PtyRun run(Scenario(GetParam().scenario));
  ASSERT_TRUE(run.WaitForText("ready")) << run.Screen().Dump();
  if (GetParam().typed != nullptr) {
    run.Type(GetParam().typed);
  } else {
    run.Signal(GetParam().signalNumber);
  }
  ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.exited) << Describe(status);
  EXPECT_EQ(status.code, 100 + GetParam().signalNumber) << "RunInterrupted carries the signal";
  EXPECT_TRUE(run.Screen().Contains("interrupted"));
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

INSTANTIATE_TEST_SUITE_P(
    TerminalConsole, EndingSignal,
    testing::Values(SignalCase{"Interrupt", SIGINT, nullptr},
                    SignalCase{"Terminate", SIGTERM, nullptr},
                    SignalCase{"HangUp", SIGHUP, nullptr},
                    SignalCase{"CtrlCTyped", SIGINT, "\x03"},
                    // after a run that took and gave back the terminal, as the first did
                    SignalCase{"TerminateInASecondRun", SIGTERM, nullptr, "again"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A signal once the terminal is given back ends the process by its default action, whether
// its handler was set for the run or not.
class SignalAfterTheRun : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalAfterTheRun, EndsTheProcessByThatSignal) {
  PtyRun run(Scenario("after"));
  ASSERT_TRUE(run.WaitForText("given back")) << run.Screen().Dump();
  run.Signal(GetParam().signalNumber);
  ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(!status.exited && status.signal == GetParam().signalNumber) << Describe(status);
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

INSTANTIATE_TEST_SUITE_P(
    TerminalConsole, SignalAfterTheRun,
    testing::Values(SignalCase{"Terminate", SIGTERM, nullptr},
                    SignalCase{"HangUp", SIGHUP, nullptr},
                    SignalCase{"User1", SIGUSR1, nullptr},
                    SignalCase{"Alarm", SIGALRM, nullptr},
                    SignalCase{"RealTime", SIGRTMIN + 2, nullptr}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

struct StuckCase {
  const char* name;
  std::vector<int> signals;  // different signals, which cannot merge into one on the way
};
void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }

class StuckRun : public testing::TestWithParam<StuckCase> {};

// However the run is stuck, an ending signal cannot leave the terminal in raw mode.
TEST_P(StuckRun, SignalStillGivesTheTerminalBack) {
  PtyRun run(Scenario("stuck"));
  ASSERT_TRUE(run.WaitForText("ready")) << run.Screen().Dump();
  ASSERT_TRUE(Raw(run.ModesNow()));
  for (int signalNumber : GetParam().signals) run.Signal(signalNumber);
  ExitStatus status = run.WaitForExit();
  // The process ends by the first signal, as its parent expects.
  EXPECT_TRUE(!status.exited && status.signal == GetParam().signals.front()) << Describe(status);
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
  EXPECT_NE(run.Output().find("\x1b[?7h"), std::string::npos) << "auto-wrap back on";
  EXPECT_EQ(run.Screen().Cursor(), (CellPosition{5, 6})) << "cursor where the model had it";
}

INSTANTIATE_TEST_SUITE_P(TerminalConsole, StuckRun,
                         testing::Values(StuckCase{"SecondSignal", {SIGTERM, SIGINT}},
                                         StuckCase{"UnansweredSignal", {SIGTERM}}),
                         [](const testing::TestParamInfo<StuckCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TerminalConsole, CtrlZGivesTheTerminalBackAndContinuingTakesItAgain) {
  PtyRun run(Scenario("stop"));
  ASSERT_TRUE(run.WaitForText("  inside")) << run.Screen().Dump();
  ASSERT_TRUE(Raw(run.ModesNow()));
  run.Type("\x1a");
  ASSERT_TRUE(run.WaitForText("<stopped>")) << run.Screen().Dump();
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "") << "given back while stopped";
  run.Type("c\n");
  // The repaint on continuing draws the model over what the shell wrote.
  ASSERT_TRUE(run.WaitUntil([](const VtermScreen& s) { return !s.Contains("<stopped>"); }))
      << run.Screen().Dump();
  EXPECT_TRUE(Raw(run.ModesNow()));
  EXPECT_EQ(run.Screen().RowText(5), "  inside");
  run.Type("q");
  ExitStatus status = run.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 0) << Describe(status);
  EXPECT_EQ(ModeDifferences(run.ModesAtStart(), run.ModesNow()), "");
}

// --- Standard input and output that are no terminal ---------------------------------------

// Puts a pipe (or a file) in place of standard input and a file in place of standard output
// for one test, and gives the console back and the originals afterwards.
class PlainStreams : public testing::Test {
 protected:
  void SetUp() override {
    savedInput_ = dup(STDIN_FILENO);
    savedOutput_ = dup(STDOUT_FILENO);
    outputPath_ = testing::TempDir() + "console_output_XXXXXX";
    int output = mkstemp(outputPath_.data());
    ASSERT_GE(output, 0);
    dup2(output, STDOUT_FILENO);
    close(output);
    UseHostConsole();
  }
  void TearDown() override {
    GiveConsoleBack();
    if (writeEnd_ >= 0) close(writeEnd_);
    dup2(savedInput_, STDIN_FILENO);
    dup2(savedOutput_, STDOUT_FILENO);
    close(savedInput_);
    close(savedOutput_);
    unlink(outputPath_.c_str());
  }
  // Standard input becomes a pipe holding the bytes; closed after them unless keepOpen.
  void InputFromPipe(std::string_view bytes, bool keepOpen) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    if (keepOpen) {
      writeEnd_ = ends[1];
    } else {
      close(ends[1]);
    }
  }
  // More bytes into the pipe that InputFromPipe kept open.
  void AddInput(std::string_view bytes) {
    ASSERT_EQ(write(writeEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Output() const {
    std::ifstream file(outputPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  int savedInput_ = -1;
  int savedOutput_ = -1;
  int writeEnd_ = -1;
  std::string outputPath_;
};

// Collects keys until no more can come, for at most a few seconds.
std::vector<std::string> KeysUntilTheEnd() {
  std::vector<std::string> keys;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (KeysMayStillCome() && std::chrono::steady_clock::now() < deadline) {
    std::string key = PollKey();
    if (!key.empty()) keys.push_back(key);
  }
  return keys;
}

TEST_F(PlainStreams, PipedBytesAreTheKeysAndTheirEndEndsThem) {
  InputFromPipe("a \x1b[A\x1b", false);
  TakeConsole();
  // No terminal sent them: each Escape is the Escape key at once, and no sequence starts.
  std::vector<std::string> expected = {"a", " ", "\x1b", "[", "A", "\x1b"};
  EXPECT_EQ(KeysUntilTheEnd(), expected);
  EXPECT_FALSE(KeysMayStillCome());
  EXPECT_EQ(PollKey(), "");
}

TEST_F(PlainStreams, EmptyInputMeansNoKeyWillCome) {
  InputFromPipe("", false);
  TakeConsole();
  EXPECT_EQ(KeysUntilTheEnd(), std::vector<std::string>{});
  EXPECT_FALSE(KeysMayStillCome());
}

TEST_F(PlainStreams, KeysTypedDuringAPauseStayForPollKey) {
  InputFromPipe("\x1b", true);
  TakeConsole();
  Pause(1);
  EXPECT_EQ(PollKey(), "\x1b");
  EXPECT_TRUE(KeysMayStillCome()) << "the pipe is still open";
}

// Polls in a quick run look at the input only now and then; where a prompt, a recording or a
// pass begins, the first poll takes a key that is waiting, however soon after the last look.
TEST_F(PlainStreams, FirstPollAfterALookIsDueTakesAWaitingKey) {
  InputFromPipe("", true);
  TakeConsole();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(PollKey(), "");
  AddInput("\x1b");
  LookForKeysAtNextPoll();
  EXPECT_EQ(TakePollsInOneStep(100), 0) << "no poll may be skipped before that look";
  EXPECT_EQ(PollKey(), "\x1b");
}

// A step of polls looks at the input before it takes any: a key that came since the last look
// makes it take none, so that the next poll returns the key; without one it takes them all.
TEST_F(PlainStreams, StepOfPollsLooksAtTheInputFirst) {
  InputFromPipe("", true);
  TakeConsole();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(PollKey(), "");
  EXPECT_EQ(TakePollsInOneStep(5000), 5000);
  EXPECT_EQ(TakePollsInOneStep(kPollsInOneStep + 1), kPollsInOneStep);
  AddInput("x");
  EXPECT_EQ(TakePollsInOneStep(5000), 0) << "the key came after the last look";
  EXPECT_EQ(PollKey(), "x");
  EXPECT_EQ(TakePollsInOneStep(5000), 5000);
}

TEST_F(PlainStreams, TranscriptHoldsRows1To24WithoutTrailingBlanksOrEmptyRows) {
  InputFromPipe("", false);
  TakeConsole();
  SetColour(14, 0);
  ClearScreen();
  MoveCursor(2, 5);
  WriteText("hello   ");
  MoveCursor(4, 1);
  WriteText(Cp437FromUtf8("▐──▌"));
  MoveCursor(25, 1);
  WriteText("row 25 lies outside");
  Beep();
  EXPECT_EQ(Output(), "") << "nothing is drawn while the run goes on";
  GiveConsoleBack();
  EXPECT_EQ(Output(), "\n    hello\n\n▐──▌\n");
  GiveConsoleBack();
  EXPECT_EQ(Output(), "\n    hello\n\n▐──▌\n") << "giving back twice prints once";
}

}  // namespace
