// The integrity data file KX-DAT.DAT on the data file channel. Layout: the length text padded
// with spaces to 7 characters, "O", one record per protected object (the ByteCode of every
// byte, then "Z"), a 36-character notice. The length text is written last, over the spaces.
#include "data/data_file.h"

#include <string>

#include "data/byte_code.h"
#include "data/channels_used.h"
#include "platform/channels.h"

namespace {

constexpr std::string_view kHeaderSpaces = "       ";  // seven: room for a 6-digit length
constexpr std::string_view kHeaderEnd = "O";
constexpr std::string_view kRecordSeparator = "Z";
constexpr int kMostHeaderCharacters = 10;

}  // namespace

const std::string_view kMakersNotice = " Integrity data of the DOS objects. ";
static_assert(std::string_view(" Integrity data of the DOS objects. ").size() == 36);

void BeginDataFile() {
  OpenForOutput(kDataFileName, kDataFileChannel);
  WriteFileText(kDataFileChannel, kHeaderSpaces);
  WriteFileText(kDataFileChannel, kHeaderEnd);
}

void WriteRecordCode(unsigned char byte) { WriteFileText(kDataFileChannel, ByteCode(byte)); }

void EndRecord() { WriteFileText(kDataFileChannel, kRecordSeparator); }

// FileLength counts every character written so far, the notice included; the length text
// overwrites the first spaces and leaves the file's length as it is.
void FinishDataFile() {
  WriteFileText(kDataFileChannel, kMakersNotice);
  SetFilePosition(kDataFileChannel, 1);
  const int32_t length = FileLength(kDataFileChannel);
  WriteFileText(kDataFileChannel, HexText(static_cast<uint32_t>(length)));
  CloseFile(kDataFileChannel);
}

// Seven spaces and "O", the codes, a separator per object, the notice.
int64_t DataFileLength(int64_t codeCharacters) {
  constexpr int64_t kObjects = 4;
  return static_cast<int64_t>(kHeaderSpaces.size() + kHeaderEnd.size()) + codeCharacters +
         kObjects * static_cast<int64_t>(kRecordSeparator.size()) +
         static_cast<int64_t>(kMakersNotice.size());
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

// The header holds no "Z", so the count can start at the file's first character.
void SkipRecords(int count) {
  SetFilePosition(kDataFileChannel, 1);
  for (int separators = 0; separators < count;) {
    if (ReadChars(kDataFileChannel, 1) == kRecordSeparator) ++separators;
  }
}
