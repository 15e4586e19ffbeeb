// The integrity data file KX-DAT.DAT on the data file channel. Layout: the length text padded
// with spaces to 7 characters, "O", one record per protected object (the ByteCode of every
// byte, then "Z"), a 36-character notice. The length text is written last, over the spaces.
#include "data/data_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/hex_text.h"
#include "data/byte_code.h"
#include "data/channels_used.h"
#include "data/object_digest.h"
#include "dos/channels.h"

namespace {

constexpr std::string_view kHeaderSpaces = "       ";  // seven: room for a 6-digit length
constexpr std::string_view kHeaderEnd = "O";
constexpr std::string_view kRecordSeparator = "Z";
constexpr int kMostHeaderCharacters = 10;
constexpr int32_t kHeaderLength = 8;
constexpr size_t kSkipPiece = 64 * 1024;  // data file characters looked at in one step

// The digests of the objects recorded so far.
struct RecordDigests {
  ObjectDigests done{};
  size_t count = 0;
};

RecordDigests g_recordDigests;

}  // namespace

void BeginDataFile(int64_t leastLength) {
  OpenForOutput(kDataFileName, kDataFileChannel);
  ReserveFileRoom(kDataFileChannel, leastLength);
  g_recordDigests = RecordDigests{};
  WriteFileText(kDataFileChannel, kHeaderSpaces);
  WriteFileText(kDataFileChannel, kHeaderEnd);
}

// The digest is taken over exactly the bytes whose codes are written.
void BeginRecord() { BeginObjectDigest(); }

void WriteRecordCode(unsigned char byte) {
  WriteFileText(kDataFileChannel, ByteCode(byte));
  const char character = static_cast<char>(byte);
  AddToObjectDigest(std::string_view(&character, 1));
}

void WriteRecordCodes(std::string_view bytes) {
  AddToObjectDigest(bytes);
  static std::string codes;  // kept between calls, so that it is allocated once
  codes.resize(2 * bytes.size());
  codes.resize(WriteByteCodes(bytes, codes.data()));
  WriteFileText(kDataFileChannel, codes);
}

void EndRecord(std::string_view objectName) {
  WriteFileText(kDataFileChannel, kRecordSeparator);
  RecordDigests& digests = g_recordDigests;
  if (digests.count < digests.done.size()) {
    digests.done[digests.count++] =
        BoundObjectDigest(DigestBinding::NameAndBytes, objectName, EndObjectDigest());
  }
}

// FileLength counts every character written so far, the notice included; the length text
// overwrites the first spaces and leaves the file's length as it is.
void FinishDataFile() {
  WriteFileText(kDataFileChannel, DigestNotice(g_recordDigests.done));
  SetFilePosition(kDataFileChannel, 1);
  const int32_t length = FileLength(kDataFileChannel);
  WriteFileText(kDataFileChannel, HexText(static_cast<uint32_t>(length)));
  CloseFile(kDataFileChannel);
}

// The notice lies behind the header and the records, so a file too short to hold both has
// none; a Ctrl-Z in it ends the text there, so that it is no notice of this program either.
std::optional<NoticeDigests> ReadNoticeDigests() {
  const int32_t length = FileLength(kDataFileChannel);
  if (length < kHeaderLength + static_cast<int32_t>(kNoticeLength)) return std::nullopt;
  SetFilePosition(kDataFileChannel, length - static_cast<int32_t>(kNoticeLength) + 1);
  std::string notice;
  try {
    notice = ReadChars(kDataFileChannel, static_cast<int>(kNoticeLength));
  } catch (const Failure& failure) {
    if (!failure.Is(DosError::ReadPastEnd)) throw;
  }
  SetFilePosition(kDataFileChannel, 1);
  return DigestsOfNotice(notice);
}

// Seven spaces and "O", the codes, a separator per object, the notice.
int64_t DataFileLength(int64_t codeCharacters) {
  return static_cast<int64_t>(kHeaderSpaces.size() + kHeaderEnd.size()) + codeCharacters +
         kRecordedObjects * static_cast<int64_t>(kRecordSeparator.size()) +
         static_cast<int64_t>(kNoticeLength);
}

// Ten characters without a space make the header invalid without any comparison.
bool LengthHeaderValid() {
  std::string lengthText;
  for (int read = 0; read < kMostHeaderCharacters; ++read) {
    const std::string character = ReadChars(kDataFileChannel, 1);
    if (character == " ") {
      return lengthText == HexText(static_cast<uint32_t>(FileLength(kDataFileChannel)));
    }
    lengthText += character;
  }
  return false;
}

// Nothing but the end of the file bounds this reading: a missing "O" ends in failure 62.
void SkipPastHeaderEnd() {
  while (ReadChars(kDataFileChannel, 1) != kHeaderEnd) {
  }
}

// The header holds no "Z", so the count can start at the file's first character. Each step
// reads up to and including the next "Z" of the characters at hand, or all of them where they
// hold none; the read raises 62 where a Ctrl-Z comes first or nothing is left, as reading a
// character at a time would at that character.
void SkipRecords(int count) {
  SetFilePosition(kDataFileChannel, 1);
  for (int separators = 0; separators < count;) {
    const std::string_view ahead = PeekChars(kDataFileChannel, kSkipPiece);
    const void* separator = std::memchr(ahead.data(), kRecordSeparator[0], ahead.size());
    if (separator == nullptr) {
      ReadCharsInPlace(kDataFileChannel, static_cast<int>(std::max<size_t>(ahead.size(), 1)));
      continue;
    }
    const auto upTo = static_cast<const char*>(separator) - ahead.data() + 1;
    ReadCharsInPlace(kDataFileChannel, static_cast<int>(upTo));
    ++separators;
  }
}
