// One run at a time in the program's directory, through a lock file only the user running
// can open: another user's flock on the directory or on any file in it holds no run, the
// lock file of a run in progress is private, and a second run of the same user waits a
// bounded time, says so and ends touching nothing. The lock file goes when the run ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "faults/fault_run.h"

namespace faults {
namespace {

constexpr const char* kLockFile = "KX_LOCK";
const std::string kWaitLine =
    "KX-SHW.EXE: another run is using this directory; waiting for it to end.\n";
const std::string kGiveUpLine =
    "KX-SHW.EXE: the other run did not end within 10 seconds; this run checks nothing.\n";
constexpr int kDirectoryBusy = 2;

bool AllVerified(const std::string& transcript) {
  for (int row = 11; row <= 14; ++row) {
    if (TranscriptRow(transcript, row).find(kVerified) == std::string::npos) return false;
  }
  return true;
}

// `flock -x TARGET` as the ordinary user, in a process group of its own: Held() once flock
// has the lock, false when the user cannot even open the target. Killed when it goes.
class OrdinaryUsersLock {
 public:
  explicit OrdinaryUsersLock(const fs::path& target) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string user = std::to_string(kOrdinaryUser);
    child_ = fork();
    if (child_ == 0) {
      setpgid(0, 0);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("setpriv", "setpriv", ("--reuid=" + user).c_str(), ("--regid=" + user).c_str(),
             "--clear-groups", "flock", "-x", target.c_str(), "-c", "echo held; exec sleep 600",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    held_ = ReadsHeld(out[0]);
    close(out[0]);
  }
  ~OrdinaryUsersLock() {
    if (child_ <= 0) return;
    kill(-child_, SIGKILL);
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  OrdinaryUsersLock(const OrdinaryUsersLock&) = delete;
  OrdinaryUsersLock& operator=(const OrdinaryUsersLock&) = delete;

  bool Held() const { return held_; }

 private:
  // "held" once flock has the lock; the end of its output when flock gave up.
  static bool ReadsHeld(int descriptor) {
    std::string said;
    for (;;) {
      pollfd ready{descriptor, POLLIN, 0};
      if (poll(&ready, 1, 60000) <= 0) return false;
      char piece[64];
      const ssize_t got = read(descriptor, piece, sizeof piece);
      if (got <= 0) return false;
      said.append(piece, static_cast<size_t>(got));
      if (said.find("held\n") != std::string::npos) return true;
    }
  }

  pid_t child_ = -1;
  bool held_ = false;
};

// A recorded scene whose run directory and files the ordinary user may read (but not write),
// as a guard directory shared for reading is; the program runs as root.
class SharedForReading : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    scene_.Record(scene_.MakeImage(DosFiles()));
    for (const fs::path& path : {scene_.Root(), scene_.RunDirectory()}) {
      fs::permissions(path, fs::perms::others_read | fs::perms::others_exec,
                      fs::perm_options::add);
    }
    for (const auto& entry : fs::directory_iterator(scene_.RunDirectory())) {
      fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
    }
  }

  Scene scene_;
};

struct HeldCase {
  const char* name;
  const char* target;  // in the run directory; "." for the directory itself
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class OtherUsersLock : public SharedForReading, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(OtherUsersLock, HoldsNoRun) {
  OrdinaryUsersLock lock(scene_.RunDirectory() / GetParam().target);
  ASSERT_TRUE(lock.Held()) << "the ordinary user could not lock " << GetParam().target;
  PipeResult run = RunWithPipes(scene_.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0);
  EXPECT_TRUE(AllVerified(run.output)) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(fs::exists(scene_.RunFile(kLockFile)));
}

INSTANTIATE_TEST_SUITE_P(Targets, OtherUsersLock,
                         ::testing::Values(HeldCase{"Directory", "."},
                                           HeldCase{"Program", kProgramFile},
                                           HeldCase{"DataFile", kDataFile}),
                         [](const auto& info) { return std::string(info.param.name); });

// While a run waits at the installation's prompt, its lock file is a regular file of the user
// running that nobody else may open; a second run of the same user waits 10 seconds, says
// so, and ends with exit code 2, its directory and drive as they were. Once the first run
// ends, its lock file is gone.
TEST_F(SharedForReading, ARunsLockFileIsItsOwnAndASecondRunGivesUp) {
  MakeHostFileWritable(scene_.RunFile(kDataFile));
  fs::remove(scene_.RunFile(kDataFile));
  PtyRun first(scene_.Options());
  ASSERT_TRUE(first.WaitForText("Installation may be aborted at any time by pressing ESCAPE."))
      << first.Screen().Dump();

  struct stat info {};
  ASSERT_EQ(lstat(scene_.RunFile(kLockFile).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    OrdinaryUsersLock lock(scene_.RunFile(kLockFile));
    EXPECT_FALSE(lock.Held()) << "another user could lock the run's lock file";
  }

  const TreeSnapshot directory = Snapshot(scene_.RunDirectory());
  const TreeSnapshot drive = Snapshot(scene_.Drive());
  PipeResult second = RunWithPipes(scene_.Options(), "", std::chrono::minutes(2));
  ASSERT_TRUE(second.status.exited) << Describe(second.status);
  EXPECT_EQ(second.status.code, kDirectoryBusy);
  EXPECT_EQ(second.errors, kWaitLine + kGiveUpLine);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(Snapshot(scene_.RunDirectory()), directory) << Names(Snapshot(scene_.RunDirectory()));
  EXPECT_EQ(Snapshot(scene_.Drive()), drive);

  first.Type("\x1b");
  const ExitStatus end = first.WaitForExit();
  EXPECT_TRUE(end.exited) << Describe(end);
  EXPECT_FALSE(fs::exists(scene_.RunFile(kLockFile)));
}

// What may stand where the lock file goes: a link is never followed (its target stays as it
// was), and a file that others may open, or that is not the user's, is replaced; the run
// verifies and leaves no lock file.
struct PlantCase {
  const char* name;
  std::function<void(const Scene&)> plant;
};
void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

class PlantedLockFile : public SharedForReading,
                        public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedLockFile, IsNeverUsedAsItStands) {
  GetParam().plant(scene_);
  const TreeSnapshot elsewhere = Snapshot(scene_.Elsewhere());
  PipeResult run = RunWithPipes(scene_.Options(), "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_TRUE(AllVerified(run.output)) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(scene_.RunFile(kLockFile))));
  EXPECT_EQ(Snapshot(scene_.Elsewhere()), elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedLockFile,
    ::testing::Values(
        PlantCase{"LinkToAFile",
                  [](const Scene& scene) {
                    WriteHostBytes(scene.Elsewhere() / "target", "private");
                    fs::create_symlink(scene.Elsewhere() / "target", scene.RunFile(kLockFile));
                  }},
        PlantCase{"FileOthersMayRead",
                  [](const Scene& scene) {
                    WriteHostBytes(scene.RunFile(kLockFile), "");
                    fs::permissions(scene.RunFile(kLockFile),
                                    fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::others_read);
                  }},
        PlantCase{"FileOfAnotherUser",
                  [](const Scene& scene) {
                    WriteHostBytes(scene.RunFile(kLockFile), "");
                    fs::permissions(scene.RunFile(kLockFile),
                                    fs::perms::owner_read | fs::perms::owner_write);
                    ASSERT_EQ(chown(scene.RunFile(kLockFile).c_str(), kOrdinaryUser,
                                    kOrdinaryUser),
                              0);
                  }},
        PlantCase{"Fifo",
                  [](const Scene& scene) {
                    ASSERT_EQ(mkfifo(scene.RunFile(kLockFile).c_str(), 0600), 0);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
