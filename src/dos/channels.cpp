// The channel table and the file operations on it. Reading goes through a block buffer for
// both reading kinds while keeping DOS's results exact: a binary channel's byte position and
// completeness flag are those of one DOS read per call, and a text channel ends at the file's
// end or at a Ctrl-Z (26). Output characters wait in a buffer until a hand-over point.
#include "dos/channels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "dos/dos_path.h"
#include "dos/drive.h"

namespace {

constexpr int kChannelCount = 255;
constexpr size_t kReadBlock = 64 * 1024;
constexpr size_t kOutputBlock = 64 * 1024;
static_assert(kReadBlock >= kLongestRead, "one refill holds the longest read");
constexpr uint64_t kMaxPosition = 2147483647;
constexpr unsigned char kCtrlZ = 26;

enum class ChannelKind { Free, TextInput, BinaryRead, TextOutput };

struct Channel {
  ChannelKind kind = ChannelKind::Free;
  std::string path;
  FileIdentity identity;

  // Reading kinds: buffer[0, filled) holds the file's bytes from bufferStart on, and
  // buffer[next] is the next byte to deliver, so the channel's position is bufferStart + next.
  std::unique_ptr<FileSource> source;
  std::unique_ptr<unsigned char[]> buffer;  // kReadBlock, from the first refill to closing
  uint64_t bufferStart = 0;
  size_t next = 0;
  size_t filled = 0;
  bool bufferReachesEnd = false;  // the last refill came up short: nothing lies beyond
  bool complete = true;           // binary: the last read delivered every byte asked for

  // Text output: characters not yet handed to the host, written at writeOffset.
  OutputFile output;
  std::string pending;
  uint64_t writeOffset = 0;
  bool emptyFirst = false;  // the first hand-over cuts the file to length 0
  uint64_t roomWanted = 0;  // characters of room to ask for at the next hand-over
};

// The open files of the program, by channel number (index 0 is unused). A channel's state is
// made at its first use: a table of 255 of them made at the start cost every run its pages.
std::array<std::unique_ptr<Channel>, kChannelCount + 1> g_channels;

// The read buffer of the channel closed last, for the next channel that reads: a fresh one
// costs the run a page fault for each of its pages.
std::unique_ptr<unsigned char[]> g_spareBuffer;

bool IsChannelNumber(int channel) { return channel >= 1 && channel <= kChannelCount; }

Channel& SlotFor(int channel, const char* operation) {
  if (!IsChannelNumber(channel)) RaiseFailure(DosError::NoFileOpen, operation);
  std::unique_ptr<Channel>& slot = g_channels[static_cast<size_t>(channel)];
  if (!slot) slot = std::make_unique<Channel>();
  return *slot;
}

Channel& OpenChannelFor(int channel, const char* operation) {
  Channel& slot = SlotFor(channel, operation);
  if (slot.kind == ChannelKind::Free) RaiseFailure(DosError::NoFileOpen, operation);
  return slot;
}

bool IsOpenOnSomeChannel(const FileIdentity& identity) {
  return std::any_of(g_channels.begin(), g_channels.end(), [&](const auto& slot) {
    return slot && slot->kind != ChannelKind::Free && slot->identity == identity;
  });
}

unsigned char* Bytes(Channel& slot) { return slot.buffer.get(); }

void ResetReadBuffer(Channel& slot, uint64_t position) {
  slot.bufferStart = position;
  slot.next = 0;
  slot.filled = 0;
  slot.bufferReachesEnd = false;
  slot.complete = true;
}

// Keeps the undelivered bytes, moved to the buffer's front, and reads more after them.
void Refill(Channel& slot) {
  if (!slot.buffer) {
    slot.buffer = g_spareBuffer ? std::move(g_spareBuffer)
                                : std::make_unique_for_overwrite<unsigned char[]>(kReadBlock);
  }
  const size_t kept = slot.filled - slot.next;
  slot.bufferStart += slot.next;
  if (kept > 0 && slot.next > 0) std::memmove(Bytes(slot), Bytes(slot) + slot.next, kept);
  slot.next = 0;
  slot.filled = kept;
  size_t asked = kReadBlock - kept;
  size_t got = slot.source->ReadAt(slot.bufferStart + kept, Bytes(slot) + kept, asked);
  slot.filled += got;
  slot.bufferReachesEnd = got < asked;
}

// The characters stay in the buffer; the view holds until the channel's buffer changes.
std::string_view Deliver(Channel& slot, size_t count) {
  const char* start = reinterpret_cast<const char*>(Bytes(slot) + slot.next);
  slot.next += count;
  return std::string_view(start, count);
}

// One DOS read of count bytes at the channel's position: short only at the file's end.
std::string_view ReadBinary(Channel& slot, size_t count) {
  if (slot.filled - slot.next < count && !slot.bufferReachesEnd) Refill(slot);
  size_t delivered = std::min(count, slot.filled - slot.next);
  if (slot.bufferStart + slot.next + delivered > kMaxPosition) {
    RaiseFailure(DosError::BadFilePosition, "ReadChars");
  }
  slot.complete = delivered == count;
  return Deliver(slot, delivered);
}

// count characters, or failure 62 with nothing delivered when the file ends (or a Ctrl-Z
// comes) before them; the characters stay unread.
std::string_view ReadText(Channel& slot, size_t count) {
  while (slot.filled - slot.next < count && !slot.bufferReachesEnd) Refill(slot);
  size_t available = std::min(count, slot.filled - slot.next);
  const unsigned char* start = Bytes(slot) + slot.next;
  if (available > 0 && std::memchr(start, kCtrlZ, available) != nullptr) {
    RaiseFailure(DosError::ReadPastEnd, "ReadChars");
  }
  if (available < count) RaiseFailure(DosError::ReadPastEnd, "ReadChars");
  return Deliver(slot, count);
}

[[noreturn]] void RaiseWriteFailure(int error, const char* operation) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == 0) {
    RaiseFailure(DosError::DiskFull, operation);
  }
  RaiseFailure(error == EIO ? DosError::DeviceIoError : DosError::PathFileAccess, operation);
}

// Gives characters to the host at the write position, which moves behind them.
void WriteAtPosition(Channel& slot, std::string_view text, const char* operation) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pwrite(slot.output.descriptor.Get(), text.data() + done, text.size() - done,
                       static_cast<off_t>(slot.writeOffset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWriteFailure(n < 0 ? errno : 0, operation);
    done += static_cast<size_t>(n);
    slot.writeOffset += static_cast<uint64_t>(n);
  }
}

// Hands the pending characters to the host at the write position; the first hand-over after
// opening first cuts the file to length 0. Characters the host refused are dropped, so that
// the failure is raised once and not again at the close.
void HandOver(Channel& slot, const char* operation) {
  if (slot.emptyFirst) {
    slot.emptyFirst = false;
    if (!CutToLengthZero(slot.output.descriptor.Get())) {
      slot.pending.clear();
      RaiseWriteFailure(errno, operation);
    }
  }
  if (slot.roomWanted > 0) {
    ReserveRoom(slot.output.descriptor.Get(), slot.roomWanted);
    slot.roomWanted = 0;
  }
  try {
    WriteAtPosition(slot, slot.pending, operation);
  } catch (const Failure&) {
    slot.pending.clear();
    throw;
  }
  slot.pending.clear();
}

void AppendText(int channel, std::string_view text, std::string_view ending,
                const char* operation) {
  Channel& slot = OpenChannelFor(channel, operation);
  if (slot.kind != ChannelKind::TextOutput) RaiseFailure(DosError::WrongFileMode, operation);
  if (ending.empty() && text.size() >= kOutputBlock) {
    // As long a text would fill the buffer and be handed over at once: it goes to the host
    // as it stands, behind what was waiting, and is not copied into the buffer first.
    HandOver(slot, operation);
    WriteAtPosition(slot, text, operation);
    return;
  }
  slot.pending.append(text);
  slot.pending.append(ending);
  if (slot.pending.size() >= kOutputBlock) HandOver(slot, operation);
}

void FreeChannel(Channel& slot) {
  slot.kind = ChannelKind::Free;
  slot.path.clear();
  slot.identity = FileIdentity{};
  slot.source.reset();
  slot.output = OutputFile{};
  slot.pending.clear();
  slot.roomWanted = 0;
  if (!g_spareBuffer) g_spareBuffer = std::move(slot.buffer);
  slot.buffer.reset();
  ResetReadBuffer(slot, 0);
}

void OpenForReading(std::string_view path, int channel, OpenPurpose purpose,
                    const char* operation) {
  DosPath dosPath = ParseDosPath(path, Wildcards::Refused, operation);
  Channel& slot = SlotFor(channel, operation);
  if (slot.kind != ChannelKind::Free) RaiseFailure(DosError::FileAlreadyOpen, operation);
  std::unique_ptr<FileSource> source = DriveOf(dosPath).OpenForReading(dosPath.components, purpose);
  slot.identity = source->identity;
  slot.source = std::move(source);
  slot.path = std::string(path);
  ResetReadBuffer(slot, 0);
  slot.kind = purpose == OpenPurpose::Input ? ChannelKind::TextInput : ChannelKind::BinaryRead;
}

}  // namespace

void OpenForInput(std::string_view path, int channel) {
  OpenForReading(path, channel, OpenPurpose::Input, "OpenForInput");
}

void OpenForBinaryRead(std::string_view path, int channel) {
  OpenForReading(path, channel, OpenPurpose::BinaryRead, "OpenForBinaryRead");
}

void OpenObjectForBinaryRead(std::string_view path, int channel, bool ownFile) {
  OpenForReading(path, channel, ownFile ? OpenPurpose::OwnObject : OpenPurpose::Object,
                 "OpenForBinaryRead");
}

void OpenForOutput(std::string_view path, int channel) {
  const char* operation = "OpenForOutput";
  DosPath dosPath = ParseDosPath(path, Wildcards::Refused, operation);
  Channel& slot = SlotFor(channel, operation);
  if (slot.kind != ChannelKind::Free) RaiseFailure(DosError::FileAlreadyOpen, operation);
  OutputFile output = DriveOf(dosPath).OpenForWriting(dosPath.components);
  if (IsOpenOnSomeChannel(output.identity)) RaiseFailure(DosError::FileAlreadyOpen, operation);
  slot.identity = output.identity;
  slot.output = std::move(output);
  slot.path = std::string(path);
  slot.pending.clear();
  slot.writeOffset = 0;
  slot.emptyFirst = true;
  slot.kind = ChannelKind::TextOutput;
}

namespace {

// A read of at most longest characters; one refill holds the longest read of either kind.
std::string_view ReadUpTo(int channel, int count, int longest) {
  Channel& slot = OpenChannelFor(channel, "ReadChars");
  if (slot.kind == ChannelKind::TextOutput) RaiseFailure(DosError::ReadPastEnd, "ReadChars");
  if (count < 0 || count > longest) RaiseFailure(DosError::InvalidFunction, "ReadChars");
  size_t wanted = static_cast<size_t>(count);
  if (slot.kind == ChannelKind::BinaryRead) return ReadBinary(slot, wanted);
  return ReadText(slot, wanted);
}

Channel& TextChannelFor(int channel) {
  Channel& slot = OpenChannelFor(channel, "ReadChars");
  if (slot.kind != ChannelKind::TextInput) RaiseFailure(DosError::InvalidFunction, "ReadChars");
  return slot;
}

}  // namespace

std::string ReadChars(int channel, int count) {
  return std::string(ReadUpTo(channel, count, kLongestRead));
}

// A view is no text of the program's, so it may be as long as the channel's buffer.
std::string_view ReadCharsInPlace(int channel, int count) {
  return ReadUpTo(channel, count, static_cast<int>(kReadBlock));
}

std::string_view PeekChars(int channel, size_t wanted) {
  Channel& slot = TextChannelFor(channel);
  wanted = std::min(wanted, kReadBlock);
  while (slot.filled - slot.next < wanted && !slot.bufferReachesEnd) Refill(slot);
  return std::string_view(reinterpret_cast<const char*>(Bytes(slot) + slot.next),
                          slot.filled - slot.next);
}

// Characters without a Ctrl-Z are read as ReadChars reads them: no search for one is needed.
void ReadPeekedChars(int channel, size_t count) {
  Channel& slot = TextChannelFor(channel);
  if (count > slot.filled - slot.next) RaiseFailure(DosError::InvalidFunction, "ReadChars");
  slot.next += count;
}

bool AtEnd(int channel) {
  Channel& slot = OpenChannelFor(channel, "AtEnd");
  switch (slot.kind) {
    case ChannelKind::BinaryRead:
      return !slot.complete;
    case ChannelKind::TextInput:
      if (slot.filled == slot.next && !slot.bufferReachesEnd) Refill(slot);
      return slot.filled == slot.next || Bytes(slot)[slot.next] == kCtrlZ;
    case ChannelKind::TextOutput:
    case ChannelKind::Free:
      break;
  }
  RaiseFailure(DosError::WrongFileMode, "AtEnd");
}

int32_t FileLength(int channel) {
  Channel& slot = OpenChannelFor(channel, "FileLength");
  uint64_t length = 0;
  if (slot.kind == ChannelKind::TextOutput) {
    HandOver(slot, "FileLength");
    struct stat info{};
    if (fstat(slot.output.descriptor.Get(), &info) != 0) {
      RaiseFailure(DosError::DeviceIoError, "FileLength");
    }
    length = static_cast<uint64_t>(info.st_size);
  } else {
    length = slot.source->Length();
  }
  if (length > kMaxPosition) RaiseFailure(DosError::BadFilePosition, "FileLength");
  return static_cast<int32_t>(length);
}

void SetFilePosition(int channel, int32_t position) {
  Channel& slot = OpenChannelFor(channel, "SetFilePosition");
  if (position <= 0) RaiseFailure(DosError::BadFilePosition, "SetFilePosition");
  uint64_t offset = static_cast<uint64_t>(position) - 1;
  if (slot.kind == ChannelKind::TextOutput) {
    HandOver(slot, "SetFilePosition");
    slot.writeOffset = offset;
    return;
  }
  ResetReadBuffer(slot, offset);
}

// The room is asked for at the first hand-over, behind the cut to length 0 that would give
// it back.
void ReserveFileRoom(int channel, int64_t characters) {
  Channel& slot = OpenChannelFor(channel, "ReserveFileRoom");
  if (slot.kind != ChannelKind::TextOutput) {
    RaiseFailure(DosError::WrongFileMode, "ReserveFileRoom");
  }
  slot.roomWanted = characters > 0 ? static_cast<uint64_t>(characters) : 0;
}

void WriteFileText(int channel, std::string_view text) {
  AppendText(channel, text, "", "WriteFileText");
}

void WriteFileLine(int channel, std::string_view text) {
  AppendText(channel, text, "\r\n", "WriteFileLine");
}

void CloseFile(int channel) {
  if (IsChannelNumber(channel) && !g_channels[static_cast<size_t>(channel)]) return;  // unused
  Channel& slot = SlotFor(channel, "CloseFile");
  if (slot.kind == ChannelKind::Free) return;
  if (slot.kind != ChannelKind::TextOutput) {
    FreeChannel(slot);
    return;
  }
  // The channel is freed whatever the hand-over does, so that a failed close is not retried.
  try {
    HandOver(slot, "CloseFile");
  } catch (const Failure&) {
    FreeChannel(slot);
    throw;
  }
  int descriptor = slot.output.descriptor.Release();
  FreeChannel(slot);
  if (close(descriptor) != 0 && errno != EINTR) RaiseWriteFailure(errno, "CloseFile");
}

void CloseAllFiles() {
  bool failed = false;
  Failure first{0, nullptr};
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    try {
      CloseFile(channel);
    } catch (const Failure& failure) {
      if (!failed) first = failure;
      failed = true;
    }
  }
  if (failed) throw first;
}

void DeleteFiles(std::string_view pattern) {
  const char* operation = "DeleteFiles";
  DosPath dosPath = ParseDosPath(pattern, Wildcards::Allowed, operation);
  Drive& drive = DriveOf(dosPath);
  std::vector<std::string> directory = dosPath.Directory();
  std::vector<DirectoryEntry> matches = drive.FindFiles(directory, dosPath.Name());
  if (matches.empty()) RaiseFailure(DosError::FileNotFound, operation);
  for (const DirectoryEntry& entry : matches) {
    if (IsOpenOnSomeChannel(entry.identity)) RaiseFailure(DosError::FileAlreadyOpen, operation);
    drive.DeleteFile(directory, entry);
  }
}

void ResetFileLayer() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    try {
      CloseFile(channel);
    } catch (const Failure&) {
      // A run that ends anyway has nobody left to tell.
    }
  }
  ForgetDrives();
}
