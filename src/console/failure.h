// The failure every layer raises: a DOS-style failure code (1-255) and the operation that
// raised it. A failing operation never returns; it throws this, and run control's failure
// trap is the one place that catches it. It sits in the bottom layer so that all may throw it.
#pragma once

struct Failure {
  int code;
  const char* where;  // the operation that raised it, such as "OpenForInput"
};

[[noreturn]] inline void RaiseFailure(int code, const char* where) { throw Failure{code, where}; }

// Thrown by the console when a signal (SIGINT, SIGTERM, SIGHUP) asks the run to end; run
// control ends the run as on every other path.
struct RunInterrupted {
  int signalNumber;
};
