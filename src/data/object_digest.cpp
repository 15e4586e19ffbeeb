// The digest thread is started once, with every signal blocked, so that the program's signal
// handlers run on the main thread only; it and its state are never destroyed (it may still
// wait for work at the process's exit). It uses nothing but its own state and the SHA-256.
// The thread first brings its slots into memory one after another, each page written once,
// so that the caller does not pay for their first touch; the caller hands pieces to the
// thread only once every slot is in memory, and digests them in line until then. The caller
// copies each piece into one of the slots and hands the slot over; the thread digests the
// slots in the order handed over. The SHA-256 state belongs to the thread while any slot
// handed over is not yet finished, and to the caller otherwise.
#include "data/object_digest.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "data/copy_past_caches.h"

namespace {

// An object announced as no larger is digested in line, and so are the first bytes of one
// whose size was not announced: a thread does not pay for objects as small as a DOS system
// file usually is.
constexpr uint64_t kInlineBytes = 128 * 1024;
constexpr size_t kSlotBytes = 64 * 1024;
constexpr uint64_t kSlots = 8;  // fixed memory, however large the object
constexpr char kThreadName[] = "object digest";  // as ps and /proc show the thread
// How long a side that waits for the other looks again before it sleeps: a slot takes some
// 50 microseconds, and waking a sleeping thread on another processor can take longer than that.
// Between the end of one large object and the first piece of the next there are some 0.2 to 0.3
// milliseconds (the object's end, its row, the next one's opening), and the thread is still
// looking when that piece comes: one asleep by then was woken at every object and woke late,
// while the pieces waited in its slots.
constexpr auto kLookingTime = std::chrono::microseconds(400);

struct Slot {
  alignas(64) std::array<char, kSlotBytes> bytes;
  size_t used = 0;
};

// One side writes each counter; the slot's bytes and the state go with them (release and
// acquire). A side that sleeps says so first, and the other wakes it after moving its counter.
struct DigestThread {
  std::array<Slot, kSlots> slots;
  std::atomic<uint64_t> handed{0};    // slots handed over, ever; the n-th is slots[n % kSlots]
  std::atomic<uint64_t> finished{0};  // slots digested, ever
  Sha256State state{};
  std::mutex sleeping;
  std::atomic<bool> threadSleeps{false};
  std::atomic<bool> callerSleeps{false};
  std::condition_variable threadWakes;
  std::condition_variable callerWakes;
  std::atomic<bool> slotsInMemory{false};  // every slot: from then on the caller may copy there
  std::atomic<bool> wanted{false};  // the caller woke the thread to have it look for work again
  std::atomic<bool> rest{false};    // parked: the thread sleeps at once when it has no work
};

void LookAgainSoon() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

// Waits until ready() holds: looking again and again for kLookingTime (or until rest, where
// given, is set), then asleep until the other side wakes it.
template <class Ready>
void AwaitReady(DigestThread& thread, std::atomic<bool>& sleeps, std::condition_variable& wakes,
                Ready ready, const std::atomic<bool>* rest = nullptr) {
  const auto lookUntil = std::chrono::steady_clock::now() + kLookingTime;
  for (unsigned looks = 1; !ready(); ++looks) {
    if (looks % 64 == 0 && ((rest != nullptr && rest->load()) ||
                            std::chrono::steady_clock::now() >= lookUntil)) {
      std::unique_lock lock(thread.sleeping);
      sleeps.store(true);
      wakes.wait(lock, ready);
      sleeps.store(false);
      return;
    }
    LookAgainSoon();
  }
}

void WakeIfAsleep(DigestThread& thread, std::atomic<bool>& sleeps, std::condition_variable& wakes) {
  if (!sleeps.load()) return;
  std::scoped_lock lock(thread.sleeping);
  wakes.notify_one();
}

// Each page of the slots is written once: the host gives a page its memory at the first touch,
// which on a virtual machine costs microseconds a page, and this thread pays for it while the
// caller still digests in line. Written through volatile, as nothing reads the zeros.
void BringSlotsIntoMemory(DigestThread& thread) {
  const long pageBytes = sysconf(_SC_PAGESIZE);
  const size_t step = pageBytes > 0 ? static_cast<size_t>(pageBytes) : 4096;
  for (Slot& slot : thread.slots) {
    volatile char* bytes = slot.bytes.data();
    for (size_t at = 0; at < kSlotBytes; at += step) bytes[at] = 0;
  }
  thread.slotsInMemory.store(true);
}

// Waits until the next-th slot is handed over; a thread woken only to look for work (wanted)
// looks again, awake now, rather than sleep at once. A parked thread does not look.
void AwaitSlot(DigestThread& thread, uint64_t next) {
  for (;;) {
    AwaitReady(
        thread, thread.threadSleeps, thread.threadWakes,
        [&] { return thread.handed.load() != next || thread.wanted.load(); }, &thread.rest);
    thread.wanted.store(false);
    if (thread.handed.load() != next) return;
  }
}

// The thread names itself as it starts: a name given from the main thread goes through a file
// of /proc, some 50 microseconds there, and one's own is a single call.
void DigestSlots(DigestThread& thread) {
  pthread_setname_np(pthread_self(), kThreadName);
  BringSlotsIntoMemory(thread);
  for (uint64_t next = 0;; ++next) {
    AwaitSlot(thread, next);
    const Slot& slot = thread.slots[next % kSlots];
    Sha256Add(thread.state, std::string_view(slot.bytes.data(), slot.used));
    thread.finished.store(next + 1);
    WakeIfAsleep(thread, thread.callerSleeps, thread.callerWakes);
  }
}

// The processors the program may run on, and the one it runs on now (-1 where unknown).
struct Processors {
  cpu_set_t allowed;
  int current;
};

Processors ProcessorsOfProgram() {
  Processors processors{};
  CPU_ZERO(&processors.allowed);
  if (sched_getaffinity(0, sizeof processors.allowed, &processors.allowed) != 0) {
    CPU_ZERO(&processors.allowed);
  }
  processors.current = sched_getcpu();
  return processors;
}

// Every allowed processor but the current one; false where the current one is unknown (or
// not among those allowed): then there is nothing to keep a thread off.
bool ProcessorsBesideCurrent(const Processors& processors, cpu_set_t& others) {
  if (processors.current < 0 || !CPU_ISSET(processors.current, &processors.allowed)) return false;
  others = processors.allowed;
  CPU_CLR(processors.current, &others);
  return true;
}

// A thread that the main thread wakes tends to be placed on the main thread's processor,
// where it runs only while the main thread waits: the two would take turns instead of
// working side by side. So the digest thread may run anywhere but on the processor the main
// thread is on as it starts it, and again whenever the main thread is found on another one
// (after the installation's pause, for one, it often is).
void KeepOffProcessor(pthread_t thread, const Processors& processors) {
  cpu_set_t others;
  if (ProcessorsBesideCurrent(processors, others)) {
    pthread_setaffinity_np(thread, sizeof others, &others);
  }
}

// The digest thread: its state, and the thread itself while it runs.
struct RunningThread {
  DigestThread* state = nullptr;
  pthread_t handle{};
  bool tried = false;   // StartDigestThread was called
  bool parked = false;  // on the main thread's processor, until it is needed again
  int keptOff = -1;     // the processor it is kept off: the main thread's when last placed
};

RunningThread g_digestThread;  // started at the first object large enough for it

void* RunDigestThread(void* thread) {
  DigestSlots(*static_cast<DigestThread*>(thread));
  return nullptr;
}

// A detached thread, run on the given processors where they are given.
bool CreateDigestThread(DigestThread& thread, const cpu_set_t* processors, pthread_t& handle) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool set =
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
      (processors == nullptr ||
       pthread_attr_setaffinity_np(&attributes, sizeof *processors, processors) == 0);
  const bool created = set && pthread_create(&handle, &attributes, RunDigestThread, &thread) == 0;
  pthread_attr_destroy(&attributes);
  return created;
}

// The thread is kept off the caller's processor from its very start: one placed only once it
// had been made was at times first run on the caller's processor, which it then held for the
// half millisecond its slots take to come into memory while the caller waited to go on. Where
// the host refuses those processors, the thread is started without them (keptOff -1, so that
// the next large object places it again).
bool LaunchDigestThread(DigestThread& thread, const Processors& processors,
                        RunningThread& running) {
  cpu_set_t others;
  if (ProcessorsBesideCurrent(processors, others) &&
      CreateDigestThread(thread, &others, running.handle)) {
    running.keptOff = processors.current;
    return true;
  }
  running.keptOff = -1;
  return CreateDigestThread(thread, nullptr, running.handle);
}

// Null where no thread could be started, and where the program may use one processor only:
// there a second thread could not work beside the first.
DigestThread* StartDigestThread() {
  const Processors processors = ProcessorsOfProgram();
  if (CPU_COUNT(&processors.allowed) < 2) return nullptr;
  auto* thread = new (std::nothrow) DigestThread;
  if (thread == nullptr) return nullptr;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);  // the new thread takes this mask
  const bool started = LaunchDigestThread(*thread, processors, g_digestThread);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) return thread;
  delete thread;
  return nullptr;
}

DigestThread* TheDigestThread() {
  RunningThread& running = g_digestThread;
  if (!running.tried) {
    running.tried = true;
    running.state = StartDigestThread();
  }
  if (running.state != nullptr && (running.parked || sched_getcpu() != running.keptOff)) {
    const Processors processors = ProcessorsOfProgram();
    KeepOffProcessor(running.handle, processors);
    running.keptOff = processors.current;
    running.parked = false;
    running.state->rest.store(false);
  }
  return running.state;
}

// The caller's side: the object in hand.
struct ObjectInHand {
  Sha256State state = Sha256Begin();  // the caller's while no slot is handed over
  uint64_t bytes = 0;
  uint64_t expectedBytes = 0;      // as BeginObjectDigest was told
  DigestThread* thread = nullptr;  // set once the object's pieces go to the thread
};

ObjectInHand g_objectDigest;

// Every slot handed over is finished: the state is the caller's again.
void AwaitEverySlot(DigestThread& thread) {
  const uint64_t handed = thread.handed.load();
  AwaitReady(thread, thread.callerSleeps, thread.callerWakes,
             [&] { return thread.finished.load() == handed; });
}

// The slot to be handed over next, once the thread has finished with it. (Pieces go to the
// thread only once all its slots are in memory.)
Slot& AwaitFreeSlot(DigestThread& thread) {
  const uint64_t handed = thread.handed.load();
  AwaitReady(thread, thread.callerSleeps, thread.callerWakes,
             [&] { return handed - thread.finished.load() < kSlots; });
  return thread.slots[handed % kSlots];  // no slot the thread may be reading
}

// The bytes go to the slot past the caller's caches: the slot's lines were last read by the
// thread, on another processor, and taking each of them back before writing it would cost
// more than the copy itself.
void CopyToSlot(std::string_view part, Slot& slot) {
  slot.used = part.size();
  CopyPastCaches(part, slot.bytes.data());
}

// The fence orders the copy into the slot before the slot is handed over.
void HandOverSlot(DigestThread& thread) {
  FenceCopiesPastCaches();
  thread.handed.store(thread.handed.load() + 1);
  WakeIfAsleep(thread, thread.threadSleeps, thread.threadWakes);
}

// From here on the pieces go to the thread, with the state as far as it came; the thread
// takes it with the first slot handed over.
void PassToThread(ObjectInHand& object, DigestThread& thread) {
  thread.state = object.state;
  object.thread = &thread;
}

// The thread takes an object's pieces once it runs, awake, with every slot in memory. A
// thread just started, or asleep since its last work, may not run for a while (on a virtual
// machine a sleeping processor took up to milliseconds to wake), and until it does the caller
// goes on digesting in line rather than wait for it; a sleeping thread is woken to look.
bool ReadyForPieces(DigestThread& thread) {
  if (!thread.slotsInMemory.load()) return false;
  if (!thread.threadSleeps.load()) return true;
  if (!thread.wanted.exchange(true)) WakeIfAsleep(thread, thread.threadSleeps, thread.threadWakes);
  return false;
}

// The thread for the next bytes of the object in hand, or null while they go in line.
DigestThread* ThreadForNextBytes(ObjectInHand& object) {
  const bool large = object.bytes >= kInlineBytes || object.expectedBytes > kInlineBytes;
  if (object.thread == nullptr && large) {
    DigestThread* thread = TheDigestThread();
    if (thread != nullptr && ReadyForPieces(*thread)) PassToThread(object, *thread);
  }
  return object.thread;
}

}  // namespace

void ExpectObjects(uint64_t leastBytes, int objects) {
  if (objects > 0 && leastBytes > static_cast<uint64_t>(objects) * kInlineBytes) TheDigestThread();
}

void BeginObjectDigest(uint64_t objectBytes) {
  if (g_objectDigest.thread != nullptr) AwaitEverySlot(*g_objectDigest.thread);
  g_objectDigest = ObjectInHand{};
  g_objectDigest.expectedBytes = objectBytes;
}

void AddToObjectDigest(std::string_view piece) {
  ObjectInHand& object = g_objectDigest;
  DigestThread* thread = ThreadForNextBytes(object);
  object.bytes += piece.size();
  if (thread == nullptr) {
    Sha256Add(object.state, piece);
    return;
  }
  for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), kSlotBytes))) {
    CopyToSlot(piece.substr(0, kSlotBytes), AwaitFreeSlot(*thread));
    HandOverSlot(*thread);
  }
}

// The first and the last piece of an object announced go through AddToObjectDigest, before the
// caller's own work on them: the thread then begins the object while the caller compares its
// first piece, and is done with it about when the caller is.
char* RoomForNextPiece(size_t pieceBytes) {
  ObjectInHand& object = g_objectDigest;
  DigestThread* thread = ThreadForNextBytes(object);
  const bool first = object.bytes == 0;
  const bool last = object.bytes + pieceBytes >= object.expectedBytes;
  if (thread == nullptr || pieceBytes > kSlotBytes || first || last) return nullptr;
  return AwaitFreeSlot(*thread).bytes.data();
}

void AddPieceInRoom(std::string_view piece, bool wholeInRoom) {
  ObjectInHand& object = g_objectDigest;
  Slot& slot = object.thread->slots[object.thread->handed.load() % kSlots];
  if (wholeInRoom) {
    slot.used = piece.size();
  } else {
    CopyToSlot(piece, slot);
  }
  object.bytes += piece.size();
  HandOverSlot(*object.thread);
}

Sha256Digest EndObjectDigest() {
  ObjectInHand& object = g_objectDigest;
  if (object.thread != nullptr) {
    AwaitEverySlot(*object.thread);
    object.state = object.thread->state;
    object.thread = nullptr;
  }
  return Sha256End(object.state);
}

void ParkObjectDigestThread() {
  RunningThread& running = g_digestThread;
  const int processor = sched_getcpu();
  if (running.state == nullptr || processor < 0) return;
  running.state->rest.store(true);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  CPU_SET(processor, &mine);
  pthread_setaffinity_np(running.handle, sizeof mine, &mine);
  running.parked = true;
}

bool ObjectDigestThreadRuns() { return g_digestThread.state != nullptr; }
