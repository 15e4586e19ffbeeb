// The object digest against the SHA-256 of the whole object taken at once: objects of every
// size around the bytes taken in line, the slots and their ring, pieces of every size, objects
// one after another and one left unfinished; and the digest thread as the program needs it.
#include "data/object_digest.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/sha256.h"
#include "support/processors.h"

namespace {

using kxsupport::ProcessorsAllowed;

std::string MadeUpObject(size_t size, uint32_t seed) {
  std::string object(size, '\0');
  for (char& byte : object) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return object;
}

// The object in pieces of the given sizes, over and over, the last one cut to what is left;
// announced as so many bytes (0: not announced).
Sha256Digest DigestInPieces(const std::string& object, const std::vector<size_t>& pieceSizes,
                            uint64_t announced = 0) {
  BeginObjectDigest(announced);
  size_t at = 0;
  for (size_t turn = 0; at < object.size(); ++turn) {
    const size_t size = std::min(pieceSizes[turn % pieceSizes.size()], object.size() - at);
    AddToObjectDigest(std::string_view(object).substr(at, size));
    at += size;
  }
  return EndObjectDigest();
}

struct DigestCase {
  const char* name;
  size_t objectSize;
  std::vector<size_t> pieceSizes;
  uint64_t announced = 0;  // the size BeginObjectDigest is told, which only says where the
                           // thread begins: it may be wrong
};
void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.name; }

class ObjectDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(ObjectDigest, IsTheSha256OfTheWholeObject) {
  const DigestCase& c = GetParam();
  const std::string object = MadeUpObject(c.objectSize, static_cast<uint32_t>(c.objectSize));
  EXPECT_EQ(DigestInPieces(object, c.pieceSizes, c.announced), Sha256Of(object));
}

constexpr size_t kK = 1024;

INSTANTIATE_TEST_SUITE_P(
    SizesAndPieces, ObjectDigest,
    ::testing::Values(
        DigestCase{"Empty", 0, {64 * kK}},
        DigestCase{"OneByte", 1, {64 * kK}},
        DigestCase{"AllInLine", 128 * kK, {64 * kK}},
        DigestCase{"OneByteBeyondTheLine", 128 * kK + 1, {64 * kK}},
        DigestCase{"PiecesOfTheProgramsSize", 3 * 1000 * kK + 7, {64 * kK}},
        // Pieces larger than a slot are spread over several.
        DigestCase{"PiecesLargerThanASlot", 2 * 1000 * kK, {100 * kK, 200 * kK + 3}},
        // The recording hands over a byte at a time in pieces of 4 KB between steps.
        DigestCase{"SmallAndOddPieces", 900 * kK, {1, 4096, 63, 64 * kK, 5}},
        DigestCase{"ManyRoundsOfTheRing", 6 * 1000 * kK, {64 * kK - 1}},
        // A large object announced goes to the thread from its first byte.
        DigestCase{"AnnouncedLarge", 3 * 1000 * kK, {64 * kK}, 3 * 1000 * kK},
        DigestCase{"AnnouncedLargerThanItIs", 5000, {64 * kK}, 3 * 1000 * kK},
        DigestCase{"AnnouncedSmallerThanItIs", 900 * kK, {64 * kK}, 1000},
        DigestCase{"AnnouncedLargeGivenByteByByte", 200 * kK, {1, 4096}, 200 * kK}),
    [](const auto& info) { return std::string(info.param.name); });

// The state goes to the thread and back for each object: many objects in turn, each alone.
TEST(ObjectDigestInTurn, EachObjectGetsItsOwnDigest) {
  for (const size_t size : {300 * kK, 10 * kK, 1000 * kK, 0 * kK, 129 * kK}) {
    const std::string object = MadeUpObject(size, 7 + static_cast<uint32_t>(size));
    EXPECT_EQ(DigestInPieces(object, {64 * kK}), Sha256Of(object)) << size;
  }
}

// A pass that meets a difference leaves its object's digest unfinished, with slots still
// handed over: the next object's digest owes nothing to it.
TEST(ObjectDigestInTurn, AnObjectLeftUnfinishedLeavesNothingForTheNext) {
  const std::string left = MadeUpObject(1000 * kK, 1);
  const std::string next = MadeUpObject(800 * kK, 2);
  for (const size_t leftAt : {size_t{0}, 100 * kK, 700 * kK}) {
    BeginObjectDigest();
    for (size_t at = 0; at < leftAt; at += 64 * kK) {
      AddToObjectDigest(std::string_view(left).substr(at, std::min(64 * kK, leftAt - at)));
    }
    EXPECT_EQ(DigestInPieces(next, {64 * kK}), Sha256Of(next)) << leftAt;
  }
}

// A run's end parks the thread beside the main thread; an in-process run after it still has
// its digests taken right.
TEST(ObjectDigestInTurn, AParkedThreadTakesTheNextDigestsAsBefore) {
  const std::string object = MadeUpObject(900 * kK, 5);
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(DigestInPieces(object, {64 * kK}), Sha256Of(object)) << run;
    ParkObjectDigestThread();
  }
}

// A thread asleep since its last work is woken to look for more, and the object's pieces go
// in line until it runs: after idle times long enough for it to sleep, each large object is
// still digested right, whether the thread took it from its first piece or partway through.
TEST(ObjectDigestInTurn, AThreadAsleepSinceItsLastWorkTakesLargeObjectsAsBefore) {
  const std::string object = MadeUpObject(2000 * kK, 9);
  for (const int idleMilliseconds : {0, 2, 20, 0, 50}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMilliseconds));
    EXPECT_EQ(DigestInPieces(object, {64 * kK}, object.size()), Sha256Of(object))
        << idleMilliseconds;
  }
}

// How a caller fills the room it is given for a piece: all of it, or none (a piece whose bytes
// went a byte at a time), which AddPieceInRoom must then copy over whatever the room held.
enum class RoomFilling { Whole, None, Alternately };
void PrintTo(RoomFilling filling, std::ostream* out) {
  *out << (filling == RoomFilling::Whole ? "Whole" : filling == RoomFilling::None ? "None" : "Alternately");
}

struct RoomedDigest {
  Sha256Digest digest;
  int rooms = 0;              // pieces that went through a room
  bool firstHadRoom = false;  // the object's first piece did
  bool lastHadRoom = false;   // the object's last piece did
};

// The object announced, in 64 KB pieces, each put into the room given for it (filled as asked,
// the rest of the room left as a slot last held it or spoiled) or else added as it stands.
RoomedDigest DigestThroughRooms(const std::string& object, RoomFilling filling) {
  RoomedDigest result;
  BeginObjectDigest(object.size());
  for (size_t at = 0, turn = 0; at < object.size(); at += 64 * kK, ++turn) {
    const std::string_view piece = std::string_view(object).substr(at, 64 * kK);
    char* room = RoomForNextPiece(piece.size());
    if (turn == 0) result.firstHadRoom = room != nullptr;
    result.lastHadRoom = room != nullptr;
    if (room == nullptr) {
      AddToObjectDigest(piece);
      continue;
    }
    ++result.rooms;
    const bool whole = filling == RoomFilling::Whole ||
                       (filling == RoomFilling::Alternately && turn % 2 == 0);
    if (whole) {
      std::copy(piece.begin(), piece.end(), room);
    } else {
      std::fill_n(room, piece.size(), '\x5A');
    }
    AddPieceInRoom(piece, whole);
  }
  result.digest = EndObjectDigest();
  return result;
}

class ObjectDigestRooms : public ::testing::TestWithParam<RoomFilling> {};

// Where the thread runs, the pieces of a large object get rooms once it is ready (on a busy
// machine none may, so the object is taken again until some piece had one, for up to ten
// seconds), never the first or the last one, and the digest is the object's whether the caller
// put the pieces there or left that to the digest. It is taken at least twice, the second time
// right behind the first, while the thread still looks for work: its first piece then comes to
// a thread ready for it.
TEST_P(ObjectDigestRooms, GiveTheDigestOfTheObjectHoweverTheRoomsWereFilled) {
  const std::string object = MadeUpObject(2000 * kK + 5, 11);
  const Sha256Digest expected = Sha256Of(object);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  RoomedDigest taken;
  for (int attempt = 0;; ++attempt) {
    taken = DigestThroughRooms(object, GetParam());
    ASSERT_EQ(taken.digest, expected) << "attempt " << attempt;
    EXPECT_FALSE(taken.firstHadRoom);
    EXPECT_FALSE(taken.lastHadRoom);
    if ((taken.rooms > 0 && attempt > 0) || ProcessorsAllowed() < 2) break;
    if (std::chrono::steady_clock::now() > until) break;
  }
  if (ProcessorsAllowed() >= 2) {
    EXPECT_GT(taken.rooms, 0) << "no piece was given room";
  }
}

INSTANTIATE_TEST_SUITE_P(Fillings, ObjectDigestRooms,
                         ::testing::Values(RoomFilling::Whole, RoomFilling::None,
                                           RoomFilling::Alternately));

// Pieces digested in line get no room: a small object, a piece larger than a slot, and an
// object whose size was not announced (so whose last piece is unknown).
TEST(ObjectDigestRooms, AreNotGivenWherePiecesGoInLineOrTheEndIsUnknown) {
  BeginObjectDigest(100 * kK);
  EXPECT_EQ(RoomForNextPiece(64 * kK), nullptr);
  BeginObjectDigest(2000 * kK);
  EXPECT_EQ(RoomForNextPiece(64 * kK + 1), nullptr);
  BeginObjectDigest();
  EXPECT_EQ(RoomForNextPiece(64 * kK), nullptr);
}

// A field of the status of the thread called `name` of this process, as /proc shows it.
std::string StatusOfNamedThread(const std::string& name, const std::string& field) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    std::getline(comm, taskName);
    if (taskName != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field + ":", 0) == 0) {
        return line.substr(line.find_first_not_of("\t ", field.size() + 1));
      }
    }
  }
  return "";
}

// The same once the thread has given itself that name, as it does when it first runs (waited
// for up to ten seconds; "" if it never does).
std::string StatusOfThread(const std::string& name, const std::string& field) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::string value = StatusOfNamedThread(name, field);
    if (!value.empty() || std::chrono::steady_clock::now() > until) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The signals blocked in the thread called `name` of this process.
std::string BlockedSignalsOfThread(const std::string& name) {
  return StatusOfThread(name, "SigBlk");
}

// The processors the thread called `name` may run on ("1-3,5" in /proc), in order.
std::vector<int> ProcessorsOfThread(const std::string& name) {
  std::vector<int> processors;
  std::stringstream list(StatusOfThread(name, "Cpus_allowed_list"));
  for (std::string range; std::getline(list, range, ',');) {
    const size_t dash = range.find('-');
    const int first = std::stoi(range.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
    for (int processor = first; processor <= last; ++processor) processors.push_back(processor);
  }
  return processors;
}

// Where a second processor may be used, a large object starts the thread; it serves no
// signal of the program (all of 1-31 blocked but KILL and STOP, which cannot be), so that the
// handlers run on the main thread.
TEST(ObjectDigestThread, RunsBesideTheProgramWithEverySignalBlocked) {
  if (ProcessorsAllowed() < 2) GTEST_SKIP() << "one processor only: every byte goes in line";
  const std::string object = MadeUpObject(1000 * kK, 3);
  EXPECT_EQ(DigestInPieces(object, {64 * kK}), Sha256Of(object));
  ASSERT_TRUE(ObjectDigestThreadRuns());
  const std::string blocked = BlockedSignalsOfThread("object digest");
  ASSERT_EQ(blocked.size(), 16u) << "no thread named so";
  const uint64_t unblockable = (1ull << (SIGKILL - 1)) | (1ull << (SIGSTOP - 1));
  EXPECT_EQ(std::stoull(blocked, nullptr, 16) & 0x7FFFFFFFull, 0x7FFFFFFFull & ~unblockable)
      << blocked;
}

// Objects that cannot all be digested in line, however their bytes are shared out, start the
// thread before the first of them; objects that can start none. The thread started so ahead
// has its slots ready when the first large object comes, and takes its digest right.
TEST(ObjectDigestThread, StartsAheadOnlyForObjectsThatCannotAllGoInLine) {
  if (ProcessorsAllowed() < 2) GTEST_SKIP() << "one processor only: no thread is started";
  if (ObjectDigestThreadRuns()) GTEST_SKIP() << "started by an earlier test of this process";
  ExpectObjects(4 * 128 * kK, 4);  // four objects of 128 KB would each go in line
  ExpectObjects(1000 * kK, 0);
  EXPECT_FALSE(ObjectDigestThreadRuns());
  ExpectObjects(4 * 128 * kK + 1, 4);
  ASSERT_TRUE(ObjectDigestThreadRuns());
  const std::string object = MadeUpObject(700 * kK, 9);
  EXPECT_EQ(DigestInPieces(object, {64 * kK}, object.size()), Sha256Of(object));
}

// The thread may run anywhere the caller may but on the processor the caller is found on as a
// large object begins, and is placed so again when the caller has moved (after the
// installation's pause it often has): the caller is kept to two processors, then to two
// others, and each time the thread is left the one the caller is not on.
TEST(ObjectDigestThread, IsKeptOffTheProcessorTheCallerIsOnAsAnObjectBegins) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> processors;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (CPU_ISSET(processor, &allowed)) processors.push_back(processor);
  }
  if (processors.size() < 4) GTEST_SKIP() << "fewer than four processors";
  const std::string object = MadeUpObject(700 * kK, 11);
  for (const size_t first : {size_t{0}, size_t{2}}) {
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(processors[first], &two);
    CPU_SET(processors[first + 1], &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    EXPECT_EQ(DigestInPieces(object, {64 * kK}, object.size()), Sha256Of(object));
    const std::vector<int> thread = ProcessorsOfThread("object digest");
    ASSERT_EQ(thread.size(), 1u) << "kept to one of " << processors[first] << " and "
                                 << processors[first + 1];
    EXPECT_TRUE(thread[0] == processors[first] || thread[0] == processors[first + 1])
        << thread[0];
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

// Some sandboxes refuse a process the choice of its processors. The host is made to refuse
// it here (a seccomp filter that fails sched_setaffinity with EPERM, in a process of its own),
// and the thread is still started, without them, and digests a large object right.
void RefuseChoiceOfProcessors() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sched_setaffinity, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::_Exit(4);
  }
  cpu_set_t any;
  CPU_ZERO(&any);
  CPU_SET(0, &any);
  if (sched_setaffinity(0, sizeof any, &any) == 0 || errno != EPERM) std::_Exit(5);
}

TEST(ObjectDigestThread, StartsWhereTheHostRefusesTheChoiceOfProcessors) {
  if (ProcessorsAllowed() < 2) GTEST_SKIP() << "one processor only: no thread is started";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no thread yet
  EXPECT_EXIT(
      {
        RefuseChoiceOfProcessors();
        ExpectObjects(1000 * kK, 1);
        if (!ObjectDigestThreadRuns()) std::_Exit(2);
        const std::string object = MadeUpObject(700 * kK, 13);
        std::_Exit(DigestInPieces(object, {64 * kK}, object.size()) == Sha256Of(object) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
