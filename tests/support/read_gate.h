// A gate that holds a run of the program at chosen bytes of one file until the test lets it
// go on, so that a key or a signal lands exactly there on a busy machine as on an idle one.
// The program is started with the library of tools/read_gate.cpp loaded (LD_PRELOAD); at the
// first read of the file that takes in the next offset it says so through a FIFO and waits
// for a word through another. The program itself knows nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_run.h"
#include "support/test_drive.h"

class ReadGate {
 public:
  // Holds at each of the offsets (increasing) of `file`, a drive image or a host file.
  ReadGate(const std::filesystem::path& file, std::vector<uint64_t> offsets);
  ~ReadGate();
  ReadGate(const ReadGate&) = delete;
  ReadGate& operator=(const ReadGate&) = delete;

  // Loads the gate into the program these options start.
  void AddTo(ProgramOptions& options) const;

  // Reads the run's output until the program holds at the next offset. False when it ended
  // first, or was not held within the patience.
  bool WaitUntilHeld(PtyRun& run, std::chrono::milliseconds patience = PtyRun::kPatience);
  // Waits until a signal handler of the held program has run.
  bool WaitUntilSignalTaken(PtyRun& run, std::chrono::milliseconds patience = PtyRun::kPatience);
  // Lets the held program read on.
  void GoOn();

  // What the last wait read from the gate, for failure messages.
  const std::string& LastWord() const { return lastWord_; }

 private:
  bool WaitForWord(PtyRun& run, const std::string& word, std::chrono::milliseconds patience);

  TemporaryDirectory fifos_{"kx-gate"};
  std::string file_;
  std::vector<uint64_t> offsets_;
  size_t next_ = 0;
  int arrived_ = -1;
  int goOn_ = -1;
  std::string lastWord_;
};
