// How much of a cut MP4 or FLV file a player can read, and the cut itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/recording_cut.h"

namespace lumeno {
namespace {

using Bytes = std::vector<unsigned char>;

void PutBigEndian(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A box of `payload` bytes; `largeSize`: with size 1 and a 64-bit size.
Bytes Box(const char* type, size_t payload, bool largeSize = false) {
  Bytes box;
  const uint64_t header = largeSize ? 16 : 8;
  PutBigEndian(box, largeSize ? 1 : header + payload, 4);
  box.insert(box.end(), type, type + 4);
  if (largeSize) PutBigEndian(box, header + payload, 8);
  box.insert(box.end(), payload, 0xA5);
  return box;
}

// A box header whose 32-bit size is `size`, followed by `payload` bytes.
Bytes Header(uint32_t size, const char* type, size_t payload) {
  Bytes box;
  PutBigEndian(box, size, 4);
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), payload, 0);
  return box;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The fragmented file that the output writes: header, two fragments, index.
const Bytes kFtyp = Box("ftyp", 20);
const Bytes kMoov = Box("moov", 700);
const Bytes kMoof1 = Box("moof", 300);
const Bytes kMdat1 = Box("mdat", 5000);
const Bytes kMoof2 = Box("moof", 200);
const Bytes kMdat2 = Box("mdat", 4000);
const Bytes kMfra = Box("mfra", 60);
const Bytes kWhole = Join({kFtyp, kMoov, kMoof1, kMdat1, kMoof2, kMdat2, kMfra});
const size_t kHeaderEnd = kFtyp.size() + kMoov.size();
const size_t kFirstFragmentEnd = kHeaderEnd + kMoof1.size() + kMdat1.size();
const size_t kLastFragmentEnd = kFirstFragmentEnd + kMoof2.size() + kMdat2.size();

ReadAt ReaderOf(const Bytes& file) {
  return [&file](uint64_t offset, unsigned char* out, size_t bytes) {
    if (offset > file.size() || bytes > file.size() - offset) return false;
    std::memcpy(out, file.data() + offset, bytes);
    return true;
  };
}

uint64_t Playable(const Bytes& file) { return PlayableMp4Length(file.size(), ReaderOf(file)); }

Bytes Prefix(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + length); }

struct WalkCase {
  const char* name;
  Bytes file;
  size_t playable;
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class Mp4Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Mp4Walk, KeepsTheHeaderAndWholeFragments) { EXPECT_EQ(Playable(GetParam().file), GetParam().playable); }

INSTANTIATE_TEST_SUITE_P(
    Files, Mp4Walk,
    ::testing::Values(
        WalkCase{"Whole", kWhole, kWhole.size()},
        WalkCase{"Empty", {}, 0},
        WalkCase{"CutInABoxHeader", Prefix(kWhole, 5), 0},
        WalkCase{"CutInTheMoov", Prefix(kWhole, kHeaderEnd - 1), kFtyp.size()},
        WalkCase{"HeaderOnly", Prefix(kWhole, kHeaderEnd), kHeaderEnd},
        WalkCase{"CutInAMoof", Prefix(kWhole, kFirstFragmentEnd + 100), kFirstFragmentEnd},
        WalkCase{"CutAfterAMoof", Prefix(kWhole, kFirstFragmentEnd + kMoof2.size()), kFirstFragmentEnd},
        WalkCase{"CutInTheMdatsHeader", Prefix(kWhole, kFirstFragmentEnd + kMoof2.size() + 4), kFirstFragmentEnd},
        WalkCase{"CutInAnMdat", Prefix(kWhole, kLastFragmentEnd - 1), kFirstFragmentEnd},
        WalkCase{"CutInTheMfra", Prefix(kWhole, kWhole.size() - 1), kLastFragmentEnd},
        WalkCase{"MoofWithoutItsMdat", Join({kFtyp, kMoov, kMoof1, kMoof2, kMdat2}), kHeaderEnd},
        WalkCase{"LargeSizes", Join({kFtyp, kMoov, kMoof1, Box("mdat", 5000, true)}), kHeaderEnd + kMoof1.size() + 5016},
        WalkCase{"LargeSizeCutInItsSize", Join({kFtyp, kMoov, kMoof1, Prefix(Box("mdat", 5000, true), 12)}), kHeaderEnd},
        WalkCase{"LargeSizePastTheEnd", Join({kFtyp, kMoov, kMoof1, Prefix(Box("mdat", 5000, true), 3000)}),
                 kHeaderEnd},
        WalkCase{"ZeroSize", Join({kFtyp, kMoov, kMoof1, kMdat1, Header(0, "mdat", 300)}), kFirstFragmentEnd},
        WalkCase{"SizeBelowItsHeader", Join({kFtyp, kMoov, Header(7, "free", 300)}), kHeaderEnd},
        WalkCase{"SizeOneBelowItsHeader", Join({kFtyp, kMoov, Header(1, "free", 8), kMdat1}), kHeaderEnd},
        WalkCase{"GarbageTypeAfterAFragment", Join({kFtyp, kMoov, kMoof1, kMdat1, Header(48, "\x01\x02\x03\x04", 40)}),
                 kFirstFragmentEnd},
        WalkCase{"SizePastTheEnd", Join({kFtyp, kMoov, kMoof1, kMdat1, Header(0x7fffffff, "moof", 40)}),
                 kFirstFragmentEnd}),
    [](const auto& info) { return std::string(info.param.name); });

// An FLV file as the muxer writes it: header, PreviousTagSize0, then tags,
// each followed by its PreviousTagSize (11 + data size).
Bytes FlvTag(unsigned char type, size_t data, uint32_t previousTagSize) {
  Bytes tag{type};
  PutBigEndian(tag, data, 3);
  PutBigEndian(tag, 40, 3);  // timestamp
  tag.push_back(0);          // its extension
  PutBigEndian(tag, 0, 3);   // stream id
  tag.insert(tag.end(), data, 0x5A);
  PutBigEndian(tag, previousTagSize, 4);
  return tag;
}

Bytes FlvTag(unsigned char type, size_t data) { return FlvTag(type, data, static_cast<uint32_t>(11 + data)); }

const Bytes kFlvHeader = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
const Bytes kScriptTag = FlvTag(18, 300);
const Bytes kVideoTag1 = FlvTag(9, 4000);
const Bytes kAudioTag = FlvTag(8, 200);
const Bytes kVideoTag2 = FlvTag(9, 3000);
const Bytes kFlvWhole = Join({kFlvHeader, kScriptTag, kVideoTag1, kAudioTag, kVideoTag2});
const size_t kFlvScriptEnd = kFlvHeader.size() + kScriptTag.size();
const size_t kFlvVideo1End = kFlvScriptEnd + kVideoTag1.size();
const size_t kFlvAudioEnd = kFlvVideo1End + kAudioTag.size();

uint64_t PlayableFlv(const Bytes& file) { return PlayableFlvLength(file.size(), ReaderOf(file)); }

class FlvWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FlvWalk, KeepsTheHeaderAndWholeTags) { EXPECT_EQ(PlayableFlv(GetParam().file), GetParam().playable); }

INSTANTIATE_TEST_SUITE_P(
    Files, FlvWalk,
    ::testing::Values(
        WalkCase{"Whole", kFlvWhole, kFlvWhole.size()},
        WalkCase{"Empty", {}, 0},
        WalkCase{"CutInTheHeader", Prefix(kFlvWhole, 6), 0},
        WalkCase{"CutInTheFirstTagSize", Prefix(kFlvWhole, 11), 0},
        WalkCase{"HeaderOnly", Prefix(kFlvWhole, kFlvHeader.size()), kFlvHeader.size()},
        WalkCase{"CutInATagHeader", Prefix(kFlvWhole, kFlvVideo1End + 5), kFlvVideo1End},
        WalkCase{"CutInATagsData", Prefix(kFlvWhole, kFlvWhole.size() - 100), kFlvAudioEnd},
        WalkCase{"CutInATagSize", Prefix(kFlvWhole, kFlvWhole.size() - 2), kFlvAudioEnd},
        WalkCase{"WrongTagSize", Join({kFlvHeader, kScriptTag, FlvTag(9, 4000, 4000), kAudioTag}), kFlvScriptEnd},
        WalkCase{"UnknownType", Join({kFlvHeader, kScriptTag, kVideoTag1, FlvTag(7, 200), kVideoTag2}),
                 kFlvVideo1End},
        WalkCase{"NotFlv", Join({Bytes{'F', 'L', 'X', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, kScriptTag}), 0},
        WalkCase{"LongerHeader",
                 Join({Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 12, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0}, kScriptTag,
                       Prefix(kVideoTag1, 100)}),
                 16 + kScriptTag.size()}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut of a file on disk: the tail past the last whole fragment goes, a
// whole file and a device stay as they are.
class RecordingCutFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lumeno-recording-cut-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the file `name` (UTF-8); returns its path in UTF-8.
  std::string Write(const std::u8string& name, const Bytes& bytes) const {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
  }

  static uint64_t SizeOf(const std::string& utf8) {
    return std::filesystem::file_size(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())));
  }

  std::filesystem::path dir_;
};

TEST_F(RecordingCutFile, CutsTheTailAndKeepsAWholeFile) {
  // A name beyond ASCII: the path is UTF-8 on every system.
  const std::string cutFile = Write(u8"cut-\u00e9t\u00e9.mp4", Prefix(kWhole, kLastFragmentEnd - 10));
  const RecordingCut cut = CutToPlayable(cutFile, RecordingContainer::kMp4);
  EXPECT_TRUE(cut.ok) << cut.error;
  EXPECT_EQ(cut.size, kLastFragmentEnd - 10);
  EXPECT_EQ(cut.kept, kFirstFragmentEnd);
  EXPECT_EQ(SizeOf(cutFile), kFirstFragmentEnd);

  const std::string wholeFile = Write(u8"whole.mp4", kWhole);
  const RecordingCut whole = CutToPlayable(wholeFile, RecordingContainer::kMp4);
  EXPECT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.kept, kWhole.size());
  EXPECT_EQ(SizeOf(wholeFile), kWhole.size());

  // An FLV file is walked as FLV: as MP4 its header would be no box at all.
  const std::string flvFile = Write(u8"cut.flv", Prefix(kFlvWhole, kFlvWhole.size() - 100));
  const RecordingCut flv = CutToPlayable(flvFile, RecordingContainer::kFlv);
  EXPECT_TRUE(flv.ok) << flv.error;
  EXPECT_EQ(flv.kept, kFlvAudioEnd);
  EXPECT_EQ(SizeOf(flvFile), kFlvAudioEnd);
}

TEST_F(RecordingCutFile, NamesAMissingFile) {
  const RecordingCut cut = CutToPlayable((dir_ / "missing.mp4").string(), RecordingContainer::kMp4);
  EXPECT_FALSE(cut.ok);
  EXPECT_FALSE(cut.error.empty());
}

}  // namespace
}  // namespace lumeno
