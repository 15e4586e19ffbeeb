// ReadGate: both FIFOs are opened here for reading and writing, so that neither side's
// opening waits for the other and a word written after the program has gone is no error.
#include "support/read_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

int OpenFifo(const std::filesystem::path& path) {
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("opening a FIFO: " + std::string(std::strerror(errno)));
  return fd;
}

std::string JoinedOffsets(const std::vector<uint64_t>& offsets) {
  std::string text;
  for (uint64_t offset : offsets) text += (text.empty() ? "" : ",") + std::to_string(offset);
  return text;
}

// The variable's value in the test's environment, with `addition` after it.
std::string Extended(const char* variable, const std::string& addition, const char* separator) {
  const char* now = std::getenv(variable);
  if (now == nullptr || *now == '\0') return addition;
  return std::string(now) + separator + addition;
}

}  // namespace

ReadGate::ReadGate(const std::filesystem::path& file, std::vector<uint64_t> offsets)
    : file_(std::filesystem::absolute(file).string()), offsets_(std::move(offsets)) {
  arrived_ = OpenFifo(fifos_.Path() / "arrived");
  goOn_ = OpenFifo(fifos_.Path() / "go-on");
}

ReadGate::~ReadGate() {
  close(arrived_);
  close(goOn_);
}

void ReadGate::AddTo(ProgramOptions& options) const {
  options.environment.push_back({"KX_GATE_FILE", file_});
  options.environment.push_back({"KX_GATE_OFFSETS", JoinedOffsets(offsets_)});
  options.environment.push_back({"KX_GATE_ARRIVED", (fifos_.Path() / "arrived").string()});
  options.environment.push_back({"KX_GATE_GO_ON", (fifos_.Path() / "go-on").string()});
  options.environment.push_back({"LD_PRELOAD", Extended("LD_PRELOAD", KX_READ_GATE, ":")});
  // A sanitized program wants its runtime first among the libraries loaded; the gate comes
  // before it and takes no part in what the sanitizer watches.
  options.environment.push_back(
      {"ASAN_OPTIONS", Extended("ASAN_OPTIONS", "verify_asan_link_order=0", ":")});
}

// Reads one line from the arrived FIFO (the gate writes each line whole) once it is readable.
bool ReadGate::WaitForWord(PtyRun& run, const std::string& word, std::chrono::milliseconds patience) {
  if (!run.WaitUntilReadable(arrived_, patience)) {
    lastWord_ = run.Running() ? "nothing within the patience" : "nothing before the program ended";
    return false;
  }
  lastWord_.clear();
  for (char c = 0; read(arrived_, &c, 1) == 1 && c != '\n';) lastWord_ += c;
  return lastWord_ == word;
}

bool ReadGate::WaitUntilHeld(PtyRun& run, std::chrono::milliseconds patience) {
  if (next_ >= offsets_.size()) throw std::logic_error("no offset left to hold at");
  return WaitForWord(run, "held " + std::to_string(offsets_[next_++]), patience);
}

bool ReadGate::WaitUntilSignalTaken(PtyRun& run, std::chrono::milliseconds patience) {
  return WaitForWord(run, "signal", patience);
}

void ReadGate::GoOn() {
  const char word = 'g';
  if (write(goOn_, &word, 1) != 1) throw std::runtime_error("the gate's FIFO is full");
}
