// Cost of the console's per-byte work: a two-character code written at a fixed position and
// one key poll, as a verification pass does for every byte, on the model alone, drawn on a
// pseudo-terminal that a thread drains, and with standard output a file (plain transcript).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/test_console.h"

namespace {

void WriteCodeAndPoll(benchmark::State& state) {
  for (auto _ : state) {
    MoveCursor(12, 40);
    WriteLine("7F");
    benchmark::DoNotOptimize(PollKey());
  }
}

// Standard input and output replaced for one benchmark run, and given back afterwards.
class Streams {
 public:
  Streams(int input, int output) : savedInput_(dup(0)), savedOutput_(dup(1)) {
    dup2(input, 0);
    dup2(output, 1);
  }
  ~Streams() {
    dup2(savedInput_, 0);
    dup2(savedOutput_, 1);
    close(savedInput_);
    close(savedOutput_);
  }

 private:
  int savedInput_;
  int savedOutput_;
};

void ModelOnly(benchmark::State& state) {
  UseTestConsole("", TestInput::StaysOpen);
  WriteCodeAndPoll(state);
}
BENCHMARK(ModelOnly);

void DrawnOnPseudoTerminal(benchmark::State& state) {
  winsize size{25, 80, 0, 0};
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  std::thread drain([master] {
    char bytes[65536];
    while (read(master, bytes, sizeof bytes) > 0) {
    }
  });
  {
    Streams streams(slave, slave);
    UseHostConsole();
    setenv("TERM", "xterm-256color", 1);
    TakeConsole();
    ClearScreen();
    WriteCodeAndPoll(state);
    GiveConsoleBack();
  }
  close(slave);
  drain.join();  // the read ends once the last slave descriptor is closed
  close(master);
}
BENCHMARK(DrawnOnPseudoTerminal);

void PlainOutputToAFile(benchmark::State& state) {
  std::string path = (std::filesystem::temp_directory_path() / "console_bench_XXXXXX").string();
  int file = mkstemp(path.data());
  int ends[2];
  if (file < 0 || pipe(ends) != 0) {
    state.SkipWithError("no file or pipe");
    return;
  }
  {
    Streams streams(ends[0], file);
    UseHostConsole();
    TakeConsole();
    ClearScreen();
    WriteCodeAndPoll(state);
    GiveConsoleBack();
  }
  close(ends[0]);
  close(ends[1]);
  close(file);
  unlink(path.c_str());
}
BENCHMARK(PlainOutputToAFile);

}  // namespace

BENCHMARK_MAIN();
