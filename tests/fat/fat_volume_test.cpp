// Reading files back from FAT images made by mkfs.fat and mtools: every kind of volume DOS
// knows (FAT12, FAT16, FAT32, large sectors, a partition of an MBR disk) must give back the
// exact bytes that were copied in, whatever the case of the names and the file's attributes.
#include "fat/fat_volume.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "base/failure.h"
#include "fat_test_image.h"

namespace {

using namespace fat_test;

struct ImageKind {
  const char* name;
  int fatBits;
  unsigned sizeKiB;
  unsigned sectorBytes;    // 0: mkfs.fat's choice
  unsigned partitionType;  // 0: a bare volume
  unsigned partitionSlot;
};

const ImageKind kKinds[] = {
    {"Fat12", 12, 1440, 0, 0, 0},
    {"Fat16", 16, 32768, 0, 0, 0},
    {"Fat32", 32, 65536, 0, 0, 0},
    {"Fat16With4096ByteSectors", 16, 65536, 4096, 0, 0},
    {"Fat16InSecondPartition", 16, 39936, 0, 0x06, 1},
    {"Fat32InThirdPartition", 32, 66560, 0, 0x0C, 2},
};

constexpr uint64_t kPartitionStart = 2048;  // in 512-byte sectors: 1 MiB

void PrintTo(const ImageKind& kind, std::ostream* out) { *out << kind.name; }

struct Image {
  std::unique_ptr<TempDir> dir;
  std::string path;
  Geometry geometry;
  std::map<std::string, Bytes> contents;  // by the name it was copied in as
};

struct Lookup {
  std::vector<std::string> path;
  const char* copiedAs;
};

// Names as a user types them: any case, through subdirectories, and the short name mtools
// gives a long one.
const Lookup kLookups[] = {
    {{"IO.SYS"}, "IO.SYS"},
    {{"io.sys"}, "IO.SYS"},
    {{"Msdos.Sys"}, "MSDOS.SYS"},
    {{"command.com"}, "COMMAND.COM"},
    {{"EXACT.BIN"}, "EXACT.BIN"},
    {{"empty.txt"}, "EMPTY.TXT"},
    {{"frag.bin"}, "FRAG.BIN"},
    {{"longfi~1.txt"}, "Long file name.txt"},
    {{"dos", "command.com"}, "DOS/COMMAND.COM"},
    {{"Dos", "Sub", "deep.txt"}, "DOS/SUB/DEEP.TXT"},
    {{"DOS", "SUB", "..", "COMMAND.COM"}, "DOS/COMMAND.COM"},
    {{"DOS", "SUB", ".", "DEEP.TXT"}, "DOS/SUB/DEEP.TXT"},
    {{"DOS", "..", "IO.SYS"}, "IO.SYS"},
};

class ImageBuilder {
 public:
  explicit ImageBuilder(const ImageKind& kind) : kind_(kind) {
    image_.dir = std::make_unique<TempDir>();
    image_.path = image_.dir->File("drive.img");
    Format();
    image_.geometry = ReadGeometry(image_.path, Volume());
  }

  Image Build() {
    uint64_t cluster = image_.geometry.clusterBytes;
    Copy("IO.SYS", 30000);
    Copy("MSDOS.SYS", 22222);
    Copy("Long file name.txt", 700);
    Copy("COMMAND.COM", cluster + 1);
    Copy("EXACT.BIN", 2 * cluster);
    Copy("EMPTY.TXT", 0);
    Tool("mmd", "::DOS ::DOS/SUB");
    Copy("DOS/COMMAND.COM", 5000);
    Copy("DOS/SUB/DEEP.TXT", 3 * cluster + 17);
    // Free a hole of three clusters between used ones, so that FRAG.BIN must be split.
    Copy("HOLE.BIN", 3 * cluster);
    Copy("WALL.BIN", 2 * cluster);
    Tool("mdel", "::HOLE.BIN");
    ForgetNextFreeHint();
    Copy("FRAG.BIN", 6 * cluster - 5);
    Tool("mattrib", "+h +s +r ::IO.SYS ::MSDOS.SYS");
    Tool("mattrib", "+r ::DOS/COMMAND.COM");
    return std::move(image_);
  }

 private:
  uint64_t Volume() const { return kind_.partitionType ? kPartitionStart * 512 : 0; }

  std::string Target() const {
    return Quote(kind_.partitionType ? image_.path + "@@" + std::to_string(Volume()) : image_.path);
  }

  void Format() {
    // The label reads like an entry named COMMAND.COM: lookups must pass over it.
    std::string options = "-F " + std::to_string(kind_.fatBits) + " -n 'COMMAND COM'";
    if (kind_.sectorBytes) options += " -S " + std::to_string(kind_.sectorBytes);
    if (!kind_.partitionType) {
      RunTool(*image_.dir, "mkfs.fat -C " + options + " " + Quote(image_.path) + " " +
                               std::to_string(kind_.sizeKiB));
      return;
    }
    RunTool(*image_.dir,
            "truncate -s " + std::to_string(kind_.sizeKiB + 1024) + "K " + Quote(image_.path));
    RunTool(*image_.dir, "mkfs.fat " + options + " -h " + std::to_string(kPartitionStart) +
                             " --offset " + std::to_string(kPartitionStart) + " " +
                             Quote(image_.path) + " " + std::to_string(kind_.sizeKiB));
    // Boot code in front of the table, and entries of other kinds before the DOS one.
    Bytes code = PatternBytes(0x1BE, 7);
    code[0] = 0xFA;
    Patch(image_.path, 0, code);
    const unsigned others[] = {0x83, 0x05};
    uint64_t elsewhere = kPartitionStart + kind_.sizeKiB * 2;
    for (unsigned slot = 0; slot < kind_.partitionSlot; ++slot) {
      WritePartitionEntry(image_.path, slot, others[slot], elsewhere, 2048);
    }
    WritePartitionEntry(image_.path, kind_.partitionSlot, kind_.partitionType, kPartitionStart,
                        kind_.sizeKiB * 2);
  }

  // On FAT32 mtools allocates after the FSInfo sector's next-free hint, which points past the
  // hole; FFFFFFFFh (unknown) makes it search the FAT from its start.
  void ForgetNextFreeHint() {
    if (image_.geometry.bits != 32) return;
    uint64_t fsInfo = ReadLe(image_.path, Volume() + 0x30, 2) * image_.geometry.bytesPerSector;
    Patch(image_.path, Volume() + fsInfo + 0x1EC, Le(0xFFFFFFFF, 4));
  }

  void Tool(const std::string& tool, const std::string& arguments) {
    RunTool(*image_.dir, tool + " -i " + Target() + " " + arguments);
  }

  void Copy(const std::string& name, uint64_t size) {
    Bytes content = PatternBytes(size, static_cast<unsigned>(image_.contents.size() + 1));
    std::string source = image_.dir->File("source.bin");
    WriteFile(source, content);
    Tool("mcopy", Quote(source) + " " + Quote("::" + name));
    image_.contents[name] = content;
  }

  const ImageKind& kind_;
  Image image_;
};

const Image& ImageOf(const ImageKind& kind) {
  static std::map<std::string, Image> built;
  auto found = built.find(kind.name);
  if (found != built.end()) return found->second;
  return built.emplace(kind.name, ImageBuilder(kind).Build()).first->second;
}

Bytes ReadWhole(const FatVolume& volume, const FatFile& file, size_t piece) {
  Bytes all;
  Bytes buffer(piece);
  uint32_t offset = 0;
  while (size_t got = volume.ReadFile(file, offset, buffer.data(), buffer.size())) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    offset += static_cast<uint32_t>(got);
  }
  return all;
}

class FatImageTest : public testing::TestWithParam<ImageKind> {
 protected:
  void SetUp() override {
    image_ = &ImageOf(GetParam());
    volume_ = FatVolume::Open(image_->path);
  }

  const Bytes& Content(const std::string& copiedAs) const { return image_->contents.at(copiedAs); }

  const Image* image_ = nullptr;
  std::unique_ptr<FatVolume> volume_;
};

TEST_P(FatImageTest, EveryFileReadsBackAsCopiedIn) {
  for (const Lookup& lookup : kLookups) {
    SCOPED_TRACE(lookup.copiedAs);
    FatFile file = volume_->OpenFile(lookup.path);
    EXPECT_EQ(file.size, Content(lookup.copiedAs).size());
    // An odd piece size makes reads start and end inside clusters.
    EXPECT_EQ(ReadWhole(*volume_, file, 65536), Content(lookup.copiedAs));
    EXPECT_EQ(ReadWhole(*volume_, file, 1000), Content(lookup.copiedAs));
  }
}

TEST_P(FatImageTest, ReadsAnyRangeOfAFragmentedFile) {
  const Bytes& content = Content("FRAG.BIN");
  FatFile file = volume_->OpenFile({"FRAG.BIN"});
  const uint64_t cluster = image_->geometry.clusterBytes;
  const uint64_t size = content.size();
  struct Range {
    uint64_t offset, count;
  };
  const Range ranges[] = {
      {0, 1},
      {cluster - 1, 2},
      {cluster, cluster},
      {1, 3 * cluster},
      {2 * cluster + 7, 2 * cluster},
      {0, size},
      {size - 1, 10},
      {0, size + 100},
      {size, 10},
      {size + 5, 1},
      {3, 0},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE("offset " + std::to_string(range.offset) + " count " +
                 std::to_string(range.count));
    Bytes buffer(range.count + 1, 0xEE);
    size_t got =
        volume_->ReadFile(file, static_cast<uint32_t>(range.offset), buffer.data(), range.count);
    uint64_t expected = range.offset >= size ? 0 : std::min(range.count, size - range.offset);
    ASSERT_EQ(got, expected);
    Bytes wanted(content.begin() + static_cast<long>(std::min(range.offset, size)),
                 content.begin() + static_cast<long>(std::min(range.offset, size) + expected));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(got)), wanted);
    EXPECT_EQ(buffer[got], 0xEE) << "wrote past what it read";
  }
}

TEST_P(FatImageTest, FragmentedFileChainFollowsTheFat) {
  FatFile file = volume_->OpenFile({"FRAG.BIN"});
  ASSERT_EQ(file.clusters.size(), 6u);
  bool contiguous = true;
  for (size_t i = 0; i + 1 < file.clusters.size(); ++i) {
    contiguous = contiguous && file.clusters[i + 1] == file.clusters[i] + 1;
    EXPECT_EQ(FatEntry(image_->path, image_->geometry, file.clusters[i]), file.clusters[i + 1]);
  }
  EXPECT_FALSE(contiguous) << "the image was meant to split FRAG.BIN";
}

TEST_P(FatImageTest, ClusterCountMatchesSize) {
  EXPECT_TRUE(volume_->OpenFile({"EMPTY.TXT"}).clusters.empty());
  EXPECT_EQ(volume_->OpenFile({"COMMAND.COM"}).clusters.size(), 2u);
  EXPECT_EQ(volume_->OpenFile({"EXACT.BIN"}).clusters.size(), 2u);
}

TEST_P(FatImageTest, SectorZeroIsTheVolumesFirstSector) {
  std::array<unsigned char, 512> sector = volume_->ReadSector0();
  Bytes expected = ReadBytes(image_->path, image_->geometry.volume, 512);
  EXPECT_EQ(Bytes(sector.begin(), sector.end()), expected);
}

TEST_P(FatImageTest, IdentityTellsFilesApartAndNotNames) {
  uint64_t io = volume_->OpenFile({"IO.SYS"}).identity;
  EXPECT_EQ(volume_->OpenFile({"io.sys"}).identity, io);
  EXPECT_NE(volume_->OpenFile({"MSDOS.SYS"}).identity, io);
  uint64_t command = volume_->OpenFile({"COMMAND.COM"}).identity;
  EXPECT_NE(volume_->OpenFile({"DOS", "COMMAND.COM"}).identity, command);
  EXPECT_EQ(volume_->OpenFile({"DOS", "SUB", "..", "COMMAND.COM"}).identity,
            volume_->OpenFile({"DOS", "COMMAND.COM"}).identity);
}

int CodeOf(const FatVolume& volume, const std::vector<std::string>& path) {
  try {
    volume.OpenFile(path);
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

// 53 for a missing file, 76 for a missing way to it, 75 for a directory; a name that is no
// valid 8.3 name can never be found.
TEST_P(FatImageTest, NamesThatFindNoFile) {
  struct Case {
    std::vector<std::string> path;
    int code;
  };
  const Case cases[] = {
      {{"NOFILE.SYS"}, 53},
      {{"HOLE.BIN"}, 53},  // deleted
      {{"IO"}, 53},
      {{"IO.SY"}, 53},
      {{"IO.SYSX"}, 53},
      {{"IO.SYS.BAK"}, 53},
      {{"IOIOIOIOIO.SYS"}, 53},
      {{"Long file name.txt"}, 53},
      {{""}, 53},
      {{".SYS"}, 53},
      {{"IO*.SYS"}, 53},
      {{"NODIR", "IO.SYS"}, 76},
      {{"IO.SYS", "IO.SYS"}, 76},
      {{"DOS", "NODIR", "DEEP.TXT"}, 76},
      {{"DOS"}, 75},
      {{"dos", "sub"}, 75},
      {{"DOS", "SUB", ".."}, 75},
      {{}, 75},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& part : c.path) shown += "\\" + part;
    SCOPED_TRACE(shown);
    EXPECT_EQ(CodeOf(*volume_, c.path), c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImageTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<ImageKind>& info) {
                           return info.param.name;
                         });

// A FatFile that did not come from this volume's OpenFile must not lead a read astray.
TEST(FatVolumeReadFile, ChainNotOfThisVolumeIsUnreadable) {
  auto volume = FatVolume::Open(ImageOf(kKinds[1]).path);
  const FatFile files[] = {
      {100, {}, 0},
      {100, {0xFFF0}, 0},
      {100, {0}, 0},
      {5000, {3}, 0},
  };
  for (const FatFile& file : files) {
    unsigned char buffer[5000];
    try {
      volume->ReadFile(file, 0, buffer, sizeof buffer);
      ADD_FAILURE() << "read a chain of " << file.clusters.size() << " clusters";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, 57);
    }
  }
}

// A file over nearly the whole of a floppy's FAT12 volume: its chain passes every place where
// a 12-bit entry is split between two sectors of the FAT.
TEST(FatVolumeFat12, FileFillingTheVolumeReadsBack) {
  TempDir dir;
  std::string image = dir.File("floppy.img");
  RunTool(dir, "mkfs.fat -C -F 12 " + Quote(image) + " 1440");
  Geometry g = ReadGeometry(image);
  ASSERT_EQ(g.bits, 12u);
  Bytes content = PatternBytes((g.clusters - 4) * g.clusterBytes - 3, 3);
  WriteFile(dir.File("big.bin"), content);
  RunTool(dir, "mcopy -i " + Quote(image) + " " + Quote(dir.File("big.bin")) + " ::BIG.BIN");
  auto volume = FatVolume::Open(image);
  FatFile file = volume->OpenFile({"BIG.BIN"});
  ASSERT_GT(file.clusters.back(), 4096u * 2 / 3) << "the chain must reach the FAT's second 4 KiB";
  EXPECT_EQ(ReadWhole(*volume, file, 65536), content);
}

}  // namespace
