// ParseOptions: every option of every command, in the order the user gives them.
#include "options.h"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "fatal.h"

// Turns the command line into Options in two passes. Parser goes through the arguments once and
// stores option values as raw text; Check then converts and validates them, so that a repeated
// option counts with its last value only. ParseOptions joins the two and splits the command from
// its arguments. Wrong values throw Fatal, while an unknown option or a missing command throws
// WrongUse.
const char* const kUsage =
    "usage: kx-guard [--dir DIR] [--jobs N] [--timeout SECONDS] add NAME DRIVE [NAME DRIVE...]\n"
    "       kx-guard [--dir DIR] [--jobs N] [--timeout SECONDS] [--shard K/N] [--json]\n"
    "                [--metrics FILE] check [NAME...]\n"
    "       kx-guard [--dir DIR] [--jobs N] [--timeout SECONDS] accept NAME...\n"
    "       kx-guard [--dir DIR] list\n"
    "       kx-guard [--dir DIR] remove [--force] NAME\n"
    "       kx-guard --version\n"
    "The collection folder is DIR, else $KX_GUARDS, else the current directory.\n";

namespace {

// The default for --jobs. The affinity mask counts the processors this process may use: two under
// "taskset -c 0,1", however many the machine has. The call can fail where the machine's mask is
// larger than cpu_set_t, hence the fallback.
unsigned Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

// A whole number from 1 up, digits only.
std::optional<unsigned> WholeNumber(std::string_view text) {
  unsigned value = 0;
  // Refuses 0 itself and forms such as "08". Signs and spaces need no test, as from_chars accepts
  // neither for an unsigned.
  if (text.empty() || text.front() == '0') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error covers a number too large for unsigned; the end covers trailing text, as in "4x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "2/5" gives index 2 of 5; "6/5" is refused because the index exceeds the count, and "1/2/3"
// because "2/3" is not a whole number.
std::optional<Shard> ParseShard(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<unsigned> index = WholeNumber(text.substr(0, slash));
  std::optional<unsigned> count = WholeNumber(text.substr(slash + 1));
  if (!index || !count || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

// The options' raw values, checked once all are read.
struct Raw {
  // Unset means the option was not given, while "--dir=" gives an empty string; Check treats the
  // two differently.
  std::optional<std::string> collection;
  std::optional<std::string> jobs;
  std::optional<std::string> timeout;
  std::optional<std::string> shard;
  std::optional<std::string> metrics;
};

class Parser {
 public:
  Parser(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void Run(Options& options, Raw& raw) {
    for (i_ = 1; i_ < argc_; ++i_) {
      std::string_view arg = argv_[i_];
      if (arg == "--") {
        // After "--" the rest are arguments even if they begin with a dash.
        for (++i_; i_ < argc_; ++i_) options.arguments.emplace_back(argv_[i_]);
        return;
      }
      // An empty argument and a lone "-" are no options. Arguments and options may be mixed, as in
      // "check --json a".
      if (arg.size() < 2 || arg.front() != '-') {
        options.arguments.emplace_back(arg);
        continue;
      }
      TakeOption(arg, options, raw);
    }
  }

 private:
  // The value of an option given as "--name VALUE" or "--name=VALUE".
  bool Value(std::string_view arg, std::string_view name, std::optional<std::string>& value,
             const char* missing) {
    if (arg == name) {
      if (i_ + 1 >= argc_) throw Fatal(missing);
      // Advances i_, so that Run does not see the value again. The value is taken as it is, even
      // if it starts with a dash.
      value = argv_[++i_];
      return true;
    }
    // For "--jobs=4" the character after the six of the name must be "=", so "--jobsx" does not
    // match.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
      value = std::string(arg.substr(name.size() + 1));
      return true;
    }
    return false;
  }

  void TakeOption(std::string_view arg, Options& options, Raw& raw) {
    if (Value(arg, "--dir", raw.collection, "--dir needs a folder")) return;
    if (Value(arg, "--jobs", raw.jobs, "--jobs needs a number")) return;
    if (Value(arg, "-j", raw.jobs, "-j needs a number")) return;
    // Comes after Value, which has already taken "-j 4" and "-j=4"; what is left is the joined
    // form "-j4".
    if (arg.substr(0, 2) == "-j" && arg.size() > 2) {
      raw.jobs = std::string(arg.substr(2));
      return;
    }
    if (Value(arg, "--timeout", raw.timeout, "--timeout needs a number of seconds")) return;
    if (Value(arg, "--shard", raw.shard, "--shard needs K/N")) return;
    if (Value(arg, "--metrics", raw.metrics, "--metrics needs a file")) return;
    if (arg == "-f" || arg == "--force") {
      options.force = true;
      return;
    }
    if (arg == "--json") {
      options.json = true;
      return;
    }
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return;
    }
    if (arg == "--version") {
      options.version = true;
      return;
    }
    throw WrongUse("unknown option " + std::string(arg));
  }

  int argc_;
  char** argv_;
  int i_ = 1;
};

void Check(Options& options, const Raw& raw) {
  // Empty only when a given text is not a valid number, as Processors always has a value.
  if (std::optional<unsigned> jobs = raw.jobs ? WholeNumber(*raw.jobs) : Processors()) {
    options.jobs = *jobs;
  } else {
    throw Fatal("--jobs needs a whole number from 1 up");
  }
  if (raw.timeout) {
    std::optional<unsigned> timeout = WholeNumber(*raw.timeout);
    if (!timeout) throw Fatal("--timeout needs a whole number of seconds from 1 up");
    options.timeoutSeconds = *timeout;
  }
  if (raw.shard) {
    std::optional<Shard> shard = ParseShard(*raw.shard);
    if (!shard) throw Fatal("--shard needs K/N, two whole numbers with K from 1 to N");
    options.shard = *shard;
  }
  if (raw.collection && raw.collection->empty()) throw Fatal("the collection folder has no name");
  const char* guards = std::getenv("KX_GUARDS");
  // An empty KX_GUARDS counts as unset, unlike an empty --dir, which was refused above.
  std::string folder = raw.collection ? *raw.collection : guards && *guards ? guards : ".";
  options.collection = AbsolutePath(folder);
  if (raw.metrics && raw.metrics->empty()) throw Fatal("--metrics needs a file");
  if (raw.metrics) options.metricsFile = AbsolutePath(*raw.metrics);
}

}  // namespace

// Works on the text alone, so the path need not exist: "a/../b/" in /home becomes "/home/b". The
// closing slash goes because WriteMetricsFile takes the file's name from after the last one; "/"
// itself is kept.
std::string AbsolutePath(const std::string& path) {
  std::string normal = std::filesystem::absolute(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  Raw raw;
  Parser(argc, argv).Run(options, raw);
  Check(options, raw);
  // Returned before a command is demanded, so that "--help" and "--version" work alone.
  if (options.help || options.version) return options;
  if (options.arguments.empty()) throw WrongUse("");
  options.command = options.arguments.front();
  options.arguments.erase(options.arguments.begin());
  return options;
}
