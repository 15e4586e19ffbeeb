// kx-guard: keeps a collection of KESTAVORNILEX guards, one folder per DOS drive, each with
// its own copy of KX-SHW.EXE, its own data file and its own flag file, and checks them all in
// one command, in parallel. It only ever runs the program; it never writes a drive.
// Manual: kx-guard(1).
#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"
#include "fatal.h"
#include "options.h"
#include "report/version.h"

const char* const kProgramFolder = KX_GUARD_PROGRAM_DIR;

namespace {

int Run(const Options& options) {
  if (options.command == "add") return AddCommand(options);
  if (options.command == "check") return CheckCommand(options);
  if (options.command == "accept") return AcceptCommand(options);
  if (options.command == "list") return ListCommand(options);
  if (options.command == "remove") return RemoveCommand(options);
  throw WrongUse("unknown command " + options.command);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (options.version) {
      std::printf("kx-guard %.*s\n", static_cast<int>(kProgramVersion.size()), kProgramVersion.data());
      return 0;
    }
    return Run(options);
  } catch (const WrongUse& wrong) {
    if (*wrong.what()) std::fprintf(stderr, "kx-guard: %s\n", wrong.what());
    std::fputs(kUsage, stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kx-guard: %s\n", failure.what());
  }
  return 2;
}
