// Damaged and hostile images: each edit of a sound image made by mkfs.fat and mtools must end
// in its failure code (57 for a structure that cannot be read), or still read correctly where
// DOS would read it, and never crash, hang or read outside the image.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "base/failure.h"
#include "fat_test_image.h"
#include "fat/fat_volume.h"

namespace {

using namespace fat_test;

// Builds a sound FAT image per format with outside tools, then runs a table of cases that each
// change one copy of it and state how reading must end. A case names its base image, an edit, a
// path to open and the expected code. The test copies the cached base, takes the geometry while
// the copy is still sound, applies the edit, and hands the image to Outcome, which turns a Failure
// into its code and a whole read into kReadable. Geometry must be read before the edit, because
// the edits find their offsets through it.
constexpr int kReadable = 0;
constexpr uint64_t kPartitionStart = 2048;  // sectors of 512 bytes
constexpr int kPartitioned = 0;             // the base: a FAT16 volume in an MBR partition
constexpr int kNoImage = -1;                // the case writes the whole file itself

// Names as stored on disk: eight characters padded with spaces, then three of extension, without a
// dot. FindEntry compares all 11 bytes, so the padding must be exact.
const std::string kIoSys = "IO      SYS";
const std::string kDos = "DOS        ";
const std::string kEmpty = "EMPTY   TXT";

// Owns the directory that holds the image: destroying a Base deletes the file behind path. TempDir
// cannot be copied, so the pointer is what lets a Base move into the cache.
struct Base {
  std::unique_ptr<TempDir> dir;
  std::string path;
  Bytes ioSys;
};

// The size has to force the FAT type, since ReadGeometry derives it from the cluster count. 1440
// KiB is 2880 sectors, below 4085 clusters at any cluster size. 34000 KiB is 68000 sectors, which
// at one sector per cluster stays above 65525 even after the FATs are taken off. kPartitioned
// falls to the default and gets the FAT16 size.
unsigned SizeKiB(int bits) {
  switch (bits) {
    case 12:
      return 1440;
    case 16:
      return 16384;
    case 32:
      return 34000;
    default:
      return 16384;
  }
}

// IO.SYS of four clusters, DOS\COMMAND.COM, an empty file: the base every case edits.
Base MakeBase(int bits) {
  Base base;
  base.dir = std::make_unique<TempDir>();
  base.path = base.dir->File("base.img");
  int fatBits = bits == kPartitioned ? 16 : bits;
  // Without one sector per cluster a 34000 KiB volume would have too few clusters to count as
  // FAT32.
  std::string mkfs = "mkfs.fat -F " + std::to_string(fatBits) + (fatBits == 32 ? " -s 1" : "");
  std::string target = Quote(base.path);
  if (bits == kPartitioned) {
    // The extra 1024 KiB equals the 2048 sectors in front of the partition, so the volume ends
    // exactly at the end of the file.
    RunTool(*base.dir, "truncate -s " + std::to_string(SizeKiB(bits) + 1024) + "K " + target);
    RunTool(*base.dir,
            mkfs + " -h 2048 --offset 2048 " + target + " " + std::to_string(SizeKiB(bits)));
    // The sector count is twice the KiB figure: 16384 KiB gives 32768 sectors.
    WritePartitionEntry(base.path, 0, 0x06, kPartitionStart, SizeKiB(bits) * 2);
    // mtools takes the volume's place as a byte offset after @@, here 2048 * 512 = 1048576.
    target = Quote(base.path + "@@" + std::to_string(kPartitionStart * 512));
  } else {
    RunTool(*base.dir, mkfs + " -C " + target + " " + std::to_string(SizeKiB(bits)));
  }
  Geometry g = ReadGeometry(base.path, bits == kPartitioned ? kPartitionStart * 512 : 0);
  // Three full clusters and 100 bytes of a fourth: with 512-byte clusters, 1636 bytes. The size
  // cases depend on this partly filled last cluster. The fixed seed gives the same content on each
  // run.
  base.ioSys = PatternBytes(3 * g.clusterBytes + 100, 11);
  std::string source = base.dir->File("source.bin");
  WriteFile(source, base.ioSys);
  // IO.SYS goes in before DOS, so its root entry comes first; the end marker case depends on that
  // order.
  RunTool(*base.dir, "mcopy -i " + target + " " + Quote(source) + " ::IO.SYS");
  RunTool(*base.dir, "mattrib -i " + target + " +h +s +r ::IO.SYS");
  RunTool(*base.dir, "mmd -i " + target + " ::DOS");
  // COMMAND.COM gets the same bytes as IO.SYS, which lets ioSys serve as the expected content for
  // both.
  RunTool(*base.dir, "mcopy -i " + target + " " + Quote(source) + " ::DOS/COMMAND.COM");
  WriteFile(source, {});
  RunTool(*base.dir, "mcopy -i " + target + " " + Quote(source) + " ::EMPTY.TXT");
  return base;
}

// Runs the tools once per base and keeps the result until the program ends. References into a
// std::map stay valid as more bases are added. If MakeBase throws, nothing is stored and the next
// case tries again.
const Base& BaseOf(int bits) {
  static std::map<int, Base> bases;
  auto found = bases.find(bits);
  if (found != bases.end()) return found->second;
  return bases.emplace(bits, MakeBase(bits)).first->second;
}

// What a case's edit works on: the copied image and its geometry.
struct Target {
  std::string image;
  // Describes the image before the edit. It stays all zero for kNoImage, so those edits may use
  // only the image path.
  Geometry g;

  // Searches the image afresh on each call, so an edit that overwrites the name must do so after
  // its other lookups. A missing entry throws instead of letting a patch land at a wrong offset.
  uint64_t Entry(const std::string& name11, uint64_t directory) const {
    std::optional<uint64_t> at = FindEntry(image, directory, name11);
    if (!at) throw std::runtime_error("no entry " + name11);
    return *at;
  }
  uint64_t Entry(const std::string& name11) const { return Entry(name11, g.root); }
  uint32_t First(const std::string& name11) const { return EntryCluster(image, Entry(name11)); }
  // Follows the chain until the next value is no data cluster, whether end mark, free or bad. It
  // would never return on a looped chain, so it has to be called before the loop is written.
  uint32_t Last(const std::string& name11) const {
    uint32_t cluster = First(name11);
    for (uint32_t next; (next = FatEntry(image, g, cluster)) >= 2 && next < g.clusters + 2;)
      cluster = next;
    return cluster;
  }
  void SetSize(const std::string& name11, uint64_t size) const {
    Patch(image, Entry(name11) + 0x1C, Le(size, 4));
  }
  uint64_t Size(const std::string& name11) const { return ReadLe(image, Entry(name11) + 0x1C, 4); }
  // The high word at 14h belongs to the cluster number only on FAT32, so it is left alone on the
  // smaller types.
  void SetFirst(const std::string& name11, uint32_t cluster) const {
    Patch(image, Entry(name11) + 0x1A, Le(cluster & 0xFFFF, 2));
    if (g.bits == 32) Patch(image, Entry(name11) + 0x14, Le(cluster >> 16, 2));
  }
  // Offsets count from the volume's boot sector, which in a partitioned image is not sector 0 of
  // the file.
  void SetBoot(unsigned offset, const Bytes& bytes) const {
    Patch(image, g.volume + offset, bytes);
  }
  uint32_t Bad() const { return g.bits == 12 ? 0xFF7 : g.bits == 16 ? 0xFFF7 : 0x0FFFFFF7; }
  // Data clusters are numbered from 2, so the last valid one is clusters + 1. With 100 clusters
  // the valid numbers are 2 to 101, and this returns 102, the first one outside.
  uint32_t BeyondVolume() const { return static_cast<uint32_t>(g.clusters + 2); }
};

struct Damage {
  std::string name;
  int base;  // FAT bits of the base image, kPartitioned or kNoImage
  // Null leaves the copied image as it was.
  std::function<void(const Target&)> edit;
  std::vector<std::string> path;
  // 53 is expected when the last name is not found, 76 when a directory on the way is missing or
  // is a file, and 75 when the path ends at a directory.
  int code;
};

std::vector<Damage> ChainDamage(int bits) {
  const std::vector<std::string> io = {"IO.SYS"};
  // With c bytes per cluster, IO.SYS has 3c + 100 bytes in four clusters, so sizes from 3c + 1 to
  // 4c fit its chain. One cluster more gives 4c + 100 and needs five, one less gives 2c + 100 and
  // needs three, and 4c + 1 needs five; 4c itself must still read.
  return {
      {"ChainLoopsBackToItsStart", bits,
       [](const Target& t) { SetFatEntry(t.image, t.g, t.Last(kIoSys), t.First(kIoSys)); }, io, 57},
      {"ChainLoopsOnItself", bits,
       [](const Target& t) { SetFatEntry(t.image, t.g, t.First(kIoSys), t.First(kIoSys)); }, io,
       57},
      {"ChainShorterThanSize", bits,
       [](const Target& t) { t.SetSize(kIoSys, t.Size(kIoSys) + t.g.clusterBytes); }, io, 57},
      {"ChainLongerThanSize", bits,
       [](const Target& t) { t.SetSize(kIoSys, t.Size(kIoSys) - t.g.clusterBytes); }, io, 57},
      {"SizeOneByteIntoAnotherCluster", bits,
       [](const Target& t) { t.SetSize(kIoSys, 4 * t.g.clusterBytes + 1); }, io, 57},
      {"SizeAtTheEndOfItsLastCluster", bits,
       [](const Target& t) { t.SetSize(kIoSys, 4 * t.g.clusterBytes); }, io, kReadable},
      {"ChainPointsBeyondTheVolume", bits,
       [](const Target& t) { SetFatEntry(t.image, t.g, t.First(kIoSys), t.BeyondVolume()); }, io,
       57},
      {"ChainMeetsAFreeCluster", bits,
       [](const Target& t) { SetFatEntry(t.image, t.g, t.First(kIoSys), 0); }, io, 57},
      {"ChainMeetsTheReservedCluster1", bits,
       [](const Target& t) { SetFatEntry(t.image, t.g, t.First(kIoSys), 1); }, io, 57},
      {"ChainMeetsABadCluster", bits,
       [](const Target& t) { SetFatEntry(t.image, t.g, t.First(kIoSys), t.Bad()); }, io, 57},
      {"FirstClusterBeyondTheVolume", bits,
       [](const Target& t) { t.SetFirst(kIoSys, t.BeyondVolume()); }, io, 57},
      {"FirstClusterZeroWithData", bits, [](const Target& t) { t.SetFirst(kIoSys, 0); }, io, 57},
      {"EmptyFileOwningACluster",
       bits,
       [](const Target& t) { t.SetFirst(kEmpty, t.First(kIoSys)); },
       {"EMPTY.TXT"},
       57},
      {"ImageCutInsideTheFilesData", bits,
       [](const Target& t) {
         // The FAT entry of the first cluster is the number of the second, so the cut falls ten
         // bytes into the second cluster. The boot sector and the FATs lie ahead of the data area
         // and stay whole.
         std::filesystem::resize_file(t.image,
                                      t.g.Cluster(FatEntry(t.image, t.g, t.First(kIoSys))) + 10);
       },
       io, 57},
      {"ImageCutInsideTheFat", bits,
       [](const Target& t) { std::filesystem::resize_file(t.image, t.g.fat + 10); }, io, 57},
      // A subdirectory whose only cluster holds deleted entries and leads back to itself: the
      // search can never meet an end marker.
      {"DirectoryChainLoops",
       bits,
       [](const Target& t) {
         uint32_t dir = t.First(kDos);
         // Marks each 32-byte slot, the unused ones too, because a slot left with a zero first
         // byte would end the search early.
         for (uint64_t at = 0; at < t.g.clusterBytes; at += 32)
           Patch(t.image, t.g.Cluster(dir) + at, {0xE5});
         SetFatEntry(t.image, t.g, dir, dir);
       },
       {"DOS", "COMMAND.COM"},
       57},
      {"DirectoryClusterBeyondTheVolume",
       bits,
       [](const Target& t) { t.SetFirst(kDos, t.BeyondVolume()); },
       {"DOS", "COMMAND.COM"},
       57},
      {"DeletedEntry", bits, [](const Target& t) { Patch(t.image, t.Entry(kIoSys), {0xE5}); }, io,
       53},
      // 05h in the first byte stands for a name that begins with E5h.
      {"EntryStartingWith05h",
       bits,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys), {0x05}); },
       {"\xE5O.SYS"},
       kReadable},
      {"EntryStartingWith05hIsNotThe05Name",
       bits,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys), {0x05}); },
       {"\x05O.SYS"},
       53},
      // A zero first byte ends the directory: DOS\, made after IO.SYS, is gone with it.
      {"EndMarkerHidesLaterEntries",
       bits,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys), {0x00}); },
       {"DOS", "COMMAND.COM"},
       76},
      {"EntryMarkedLongName", bits,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys) + 11, {0x0F}); }, io, 53},
      {"EntryMarkedVolumeLabel", bits,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys) + 11, {0x08}); }, io, 53},
      {"FileMarkedDirectory", bits,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys) + 11, {0x10}); }, io, 75},
      {"DirectoryMarkedFile",
       bits,
       [](const Target& t) { Patch(t.image, t.Entry(kDos) + 11, {0x20}); },
       {"DOS", "COMMAND.COM"},
       76},
      {"ZeroBytesPerSector", bits, [](const Target& t) { t.SetBoot(0x0B, Le(0, 2)); }, io, 57},
      {"BytesPerSectorNotASectorSize", bits, [](const Target& t) { t.SetBoot(0x0B, Le(768, 2)); },
       io, 57},
      {"ThreeSectorsPerCluster", bits, [](const Target& t) { t.SetBoot(0x0D, {3}); }, io, 57},
      {"NoReservedSector", bits, [](const Target& t) { t.SetBoot(0x0E, Le(0, 2)); }, io, 57},
      {"NoFat", bits, [](const Target& t) { t.SetBoot(0x10, {0}); }, io, 57},
      {"NoBootSignature", bits,
       [](const Target& t) {
         t.SetBoot(0x1FE, {0, 0});
       },
       io, 57},
      {"FatLongerThanTheVolume", bits,
       [](const Target& t) { t.SetBoot(t.g.bits == 32 ? 0x24 : 0x16, Le(0xFFFF, 2)); }, io, 57},
      // The type label is only a label: the cluster count says which FAT this is.
      {"TypeLabelLies", bits,
       [](const Target& t) {
         std::string label = t.g.bits == 32 ? "FAT12   " : "FAT32   ";
         // The label sits further back on FAT32, whose parameter block is longer.
         t.SetBoot(t.g.bits == 32 ? 0x52 : 0x36, Bytes(label.begin(), label.end()));
       },
       io, kReadable},
      {"MissingFile", bits, nullptr, {"NOFILE.SYS"}, 53},
      {"MissingDirectoryOnTheWay", bits, nullptr, {"NODIR", "IO.SYS"}, 76},
      {"FileOnTheWay", bits, nullptr, {"IO.SYS", "COMMAND.COM"}, 76},
      {"DirectoryOpenedAsFile", bits, nullptr, {"DOS"}, 75},
      {"SoundImage", bits, nullptr, {"DOS", "COMMAND.COM"}, kReadable},
  };
}

std::vector<Damage> AllDamage() {
  std::vector<Damage> all;
  for (int bits : {12, 16, 32}) {
    for (Damage& d : ChainDamage(bits)) all.push_back(std::move(d));
  }
  const std::vector<std::string> io = {"IO.SYS"};
  // Cases that make sense for one format only. Those that patch from 1BEh change partition entry
  // 0: the boot flag at +0, the type at +4, the first sector at +8 and the sector count at +12.
  std::vector<Damage> special = {
      // FAT12/16 keep other data in the high word of the first cluster (OS/2's extended
      // attributes); only FAT32 reads it.
      {"HighClusterWordIgnored", 16,
       [](const Target& t) { Patch(t.image, t.Entry(kIoSys) + 0x14, Le(1, 2)); }, io, kReadable},
      {"TopFourBitsOfFat32EntriesIgnored", 32,
       [](const Target& t) {
         uint32_t first = t.First(kIoSys);
         // FatEntry masks its result to 28 bits while SetFatEntry writes all 32, so a link to
         // cluster 5 becomes F0000005h and must still lead to 5.
         SetFatEntry(t.image, t.g, first, FatEntry(t.image, t.g, first) | 0xF0000000);
       },
       io, kReadable},
      // With mirroring off (bit 7 of the extended flags) only the active FAT counts.
      {"Fat32ReadsTheActiveFat", 32,
       [](const Target& t) {
         // Only the first FAT is broken. The value 81h turns mirroring off and selects FAT 1, the
         // second copy, where the chain is still whole; a reader using the first would meet a free
         // cluster.
         SetFatEntry(t.image, t.g, t.First(kIoSys), 0);
         t.SetBoot(0x28, Le(0x81, 2));
       },
       io, kReadable},
      {"Fat32RootClusterZero", 32, [](const Target& t) { t.SetBoot(0x2C, Le(0, 4)); }, io, 57},
      {"Fat32RootClusterBeyondTheVolume", 32,
       [](const Target& t) { t.SetBoot(0x2C, Le(t.BeyondVolume(), 4)); }, io, 57},
      {"NoRootDirectoryEntries", 16, [](const Target& t) { t.SetBoot(0x11, Le(0, 2)); }, io, 57},
      {"SoundPartition", kPartitioned, nullptr, {"DOS", "COMMAND.COM"}, kReadable},
      // C: is the first DOS partition, and an entry without sectors is no partition.
      {"SecondDosPartitionIgnored", kPartitioned,
       [](const Target& t) { WritePartitionEntry(t.image, 1, 0x06, 1, 100); }, io, kReadable},
      {"EmptyEntryBeforeTheDosPartition", kPartitioned,
       [](const Target& t) {
         WritePartitionEntry(t.image, 1, 0x06, kPartitionStart, SizeKiB(kPartitioned) * 2);
         // Slot 0 keeps the DOS type 06h, so only its zero sector count tells the reader to pass
         // on to slot 1.
         WritePartitionEntry(t.image, 0, 0x06, 0, 0);
       },
       io, kReadable},
      // Boot code that opens with a jump, as many MBRs do, is still no parameter block.
      {"MbrCodeStartingWithAJump", kPartitioned,
       [](const Target& t) {
         Patch(t.image, 0, {0xEB, 0x63, 0x90});
       },
       io, kReadable},
      {"PartitionStartsPastTheImageEnd", kPartitioned,
       [](const Target& t) { Patch(t.image, 0x1BE + 8, Le(0x7FFFFFF0, 4)); }, io, 57},
      {"PartitionSmallerThanItsVolume", kPartitioned,
       [](const Target& t) { Patch(t.image, 0x1BE + 12, Le(100, 4)); }, io, 57},
      {"PartitionOfLinuxType", kPartitioned,
       [](const Target& t) { Patch(t.image, 0x1BE + 4, {0x83}); }, io, 57},
      {"ExtendedPartitionOnly", kPartitioned,
       [](const Target& t) { Patch(t.image, 0x1BE + 4, {0x05}); }, io, 57},
      {"PartitionTableWithoutSignature", kPartitioned,
       [](const Target& t) {
         Patch(t.image, 0x1FE, {0, 0});
       },
       io, 57},
      {"PartitionBootFlagInvalid", kPartitioned,
       [](const Target& t) { Patch(t.image, 0x1BE, {0x12}); }, io, 57},
      {"PartitionHoldsNoFatVolume", kPartitioned,
       [](const Target& t) {
         // The partition table stays valid here; the signature removed is the one in the volume's
         // own boot sector.
         Patch(t.image, t.g.volume + 0x1FE, {0, 0});
       },
       io, 57},
      {"PartitionImageCutInsideTheFat", kPartitioned,
       [](const Target& t) { std::filesystem::resize_file(t.image, t.g.fat + 100); }, io, 57},
      {"EmptyImage", kNoImage, [](const Target& t) { WriteFile(t.image, {}); }, io, 57},
      {"ImageShorterThanASector", kNoImage,
       [](const Target& t) { WriteFile(t.image, Bytes(100, 0xEB)); }, io, 57},
      {"ImageOfZeros", kNoImage, [](const Target& t) { WriteFile(t.image, Bytes(1 << 20, 0)); }, io,
       57},
      {"ImageOfText", kNoImage,
       [](const Target& t) {
         std::string text(4096, 'x');
         WriteFile(t.image, Bytes(text.begin(), text.end()));
       },
       io, 57},
      {"ImageIsADirectory", kNoImage,
       [](const Target& t) { std::filesystem::create_directory(t.image); }, io, 57},
      {"ImageMissing", kNoImage, [](const Target&) {}, io, 57},
  };
  for (Damage& d : special) all.push_back(std::move(d));
  return all;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

// 0 when the file opens and reads back whole (what it has of the expected bytes equal to
// them), else the failure code met on the way.
int Outcome(const std::string& image, const std::vector<std::string>& path, const Bytes& expected) {
  // Only Failure becomes a code. Any other exception leaves this function and fails the test.
  try {
    auto volume = FatVolume::Open(image);
    volume->ReadSector0();
    FatFile file = volume->OpenFile(path);
    Bytes content(file.size);
    size_t got = volume->ReadFile(file, 0, content.data(), content.size());
    EXPECT_EQ(got, content.size());
    // A size grown within the last cluster reads the cluster's slack after the old bytes.
    size_t compared = std::min(content.size(), expected.size());
    // With 512-byte clusters, a size raised to 2048 is compared over the 1636 bytes originally
    // written.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(compared),
                           content.begin()));
  } catch (const Failure& failure) {
    return failure.code;
  }
  return kReadable;
}

class FatDamageTest : public testing::TestWithParam<Damage> {};

TEST_P(FatDamageTest, EndsInItsCode) {
  const Damage& damage = GetParam();
  TempDir dir;
  Target target{dir.File("damaged.img"), {}};
  Bytes expected;
  if (damage.base != kNoImage) {
    const Base& base = BaseOf(damage.base);
    // Edits go to a copy, since the cached base is shared by later cases.
    CopyImage(base.path, target.image);
    target.g = ReadGeometry(target.image, damage.base == kPartitioned ? kPartitionStart * 512 : 0);
    expected = base.ioSys;
  }
  if (damage.edit) damage.edit(target);
  bool readsIoSys = damage.path.back() != "EMPTY.TXT";
  EXPECT_EQ(Outcome(target.image, damage.path, readsIoSys ? expected : Bytes{}), damage.code);
}

// Test names must be unique within the suite, and the same case runs on several formats, so the
// base is added: ChainLoopsOnItself_Fat12. kNoImage is handled first because its -1 would put a
// minus sign, not allowed in a test name, into the suffix.
std::string CaseName(const testing::TestParamInfo<Damage>& info) {
  const Damage& d = info.param;
  if (d.base == kNoImage) return d.name;
  if (d.base == kPartitioned) return d.name + "_Partitioned";
  return d.name + "_Fat" + std::to_string(d.base);
}

// The table is built when tests are registered, but it only stores the edits; the images are made
// when a case first asks for its base.
INSTANTIATE_TEST_SUITE_P(Images, FatDamageTest, testing::ValuesIn(AllDamage()), CaseName);

}  // namespace
