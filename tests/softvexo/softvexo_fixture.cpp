#include "softvexo/softvexo_fixture.h"

#include <cstring>
#include <fstream>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/clock.h"
#include "support/temp_dir.h"
#include "video/picture.h"

namespace softvexo_test {

namespace {

// Set in a holding child's environment: the file that releases it.
constexpr char kHoldUntil[] = "SOFTVEXO_TEST_HOLD_UNTIL";

// A holding child holds before the test runner starts, so that it runs no
// test of its own.
[[maybe_unused]] const bool holdChecked = [] {
  std::string release;
  // This runs during static initialization, before main. With the variable unset, as in an
  // ordinary test run, it falls straight through.
  if (lumeno::platform::ReadEnvironment(kHoldUntil, &release) == lumeno::platform::EnvironmentResult::Found) {
    const uint64_t start = lumeno::platform::TickCountMs();
    std::error_code error;
    // The 60 second limit ends a child whose parent died without creating the file.
    while (!std::filesystem::exists(release, error) && lumeno::platform::TickCountMs() - start < 60000)
      lumeno::platform::SleepMs(5);
    std::exit(0);
  }
  return true;
}();

}  // namespace

std::unique_ptr<lumeno::platform::ChildProcess> StartHoldingChild(const std::filesystem::path& release) {
  auto log = lumeno::platform::RedirectFile::OpenForAppend(release.string() + ".log");
  // The child inherits the variable from this process, so it must be set before the start and
  // cleared after it, or later children would hold too. The parent's own check has already run and
  // isn't affected. The log is opened first, so a failure there leaves the environment untouched.
  if (!log || !lumeno::platform::SetEnvironment(kHoldUntil, release.string().c_str())) return nullptr;
  auto child = lumeno::platform::ChildProcess::Start("\"" + lumeno::platform::ExecutablePath() + "\"", log.get());
  lumeno::platform::SetEnvironment(kHoldUntil, nullptr);
  return child;
}

std::filesystem::path FreshReleasePath(const std::string& tag) {
  // The release files of this test process, in a folder of its own that
  // goes when the process ends.
  static const lumeno::test::TempDir folder("softvexo");
  const std::filesystem::path release = folder.path() / tag;
  std::error_code ignored;
  std::filesystem::remove(release, ignored);
  return release;
}

// Returns the id of a process that has already exited, or 0 if the child couldn't start or didn't
// end within the wait.
uint32_t EndedProcessId() {
  const std::filesystem::path release = FreshReleasePath("ended");
  // The temporary stream closes at the end of this statement, so the release file exists before
  // the child starts and the child doesn't hold.
  std::ofstream(release).put('x');
  uint32_t id = 0;
  if (auto child = StartHoldingChild(release)) {
    if (child->Wait(60000) == lumeno::platform::WaitResult::Signaled) id = child->ProcessId();
  }
  std::error_code ignored;
  std::filesystem::remove(release, ignored);
  std::filesystem::remove(release.string() + ".log", ignored);
  return id;
}

void RtFixture::GrabSeries(int count, std::vector<uint64_t>* indexes, std::vector<int64_t>* stamps) {
  for (int i = 0; i < count; ++i) {
    vexo::SmartPtr<vexo::Frame> frame;
    // A failed assertion returns from this function only. The caller carries on, with vectors that
    // may have grown by fewer than count entries.
    ASSERT_EQ(Grab(frame), VEXO_STATUS_OK);
    LockedFrame locked(frame);
    indexes->push_back(locked.info.frameIndex);
    stamps->push_back(locked.info.timestamp);
  }
}

int LockedFrame::Luma(uint32_t x, uint32_t y) const {
  const uint8_t* p = At(x, y);
  if (info.fourcc == VEXO_FOURCC_NV12) return p[0];
  int r = info.fourcc == VEXO_FOURCC_RGB4 ? p[0] : p[2];
  int b = info.fourcc == VEXO_FOURCC_RGB4 ? p[2] : p[0];
  // The weights add up to 256, so the shift keeps the result within 0 to 255: white gives 255,
  // pure green 255 * 150 >> 8 = 149.
  return (r * 77 + p[1] * 150 + b * 29) >> 8;
}

bool LockedFrame::IsBlack(uint32_t x, uint32_t y) const {
  const uint8_t* p = At(x, y);
  if (info.fourcc == VEXO_FOURCC_NV12) {
    // NV12 stores one U, V byte pair for each 2x2 block. For x = 5, y = 3 the pair is in chroma
    // row 1 at bytes 4 and 5.
    const uint8_t* uv = info.plane1 + size_t(y / 2) * info.pitch + (x & ~1u);
    // Limited-range black has luma 16 and neutral chroma 128, not zeros.
    return p[0] == 16 && uv[0] == 128 && uv[1] == 128;
  }
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// Reads a fixed-width number by comparing each text cell with the glyphs 0 to 9. One cell that
// matches no digit exactly makes the whole result -1, so a damaged picture can't pass as a smaller
// number.
int64_t ReadNumber(const std::function<int(int x, int y)>& luma, int line, int column, int digits) {
  using namespace softvexo;
  int64_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int x0 = TextCellX(column + i), y0 = TextCellY(line);
    int digit = -1;
    for (char c = '0'; c <= '9' && digit < 0; ++c) {
      const uint8_t* rows = Glyph(c);
      bool same = true;
      for (int gy = 0; gy < kGlyphHeight && same; ++gy)
        for (int gx = 0; gx < kGlyphWidth && same; ++gx) {
          // Each glyph dot covers a kTextScale square. Sampling its middle keeps clear of edges
          // blurred by compression or chroma conversion.
          bool lit = luma(x0 + gx * kTextScale + kTextScale / 2, y0 + gy * kTextScale + kTextScale / 2) > 128;
          // Bit 4 is the leftmost dot of a row, so gx = 0 tests 0x10 and gx = 4 tests 0x01.
          same = lit == bool(rows[gy] & (0x10 >> gx));
        }
      if (same) digit = c - '0';
    }
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

int64_t ReadFrameNumber(const LockedFrame& frame) {
  return ReadNumber([&](int x, int y) { return frame.Luma(uint32_t(x), uint32_t(y)); }, 0,
                    softvexo::kFrameDigitsColumn, softvexo::kFrameDigits);
}

int64_t ReadCaptureMs(const LockedFrame& frame) {
  return ReadNumber([&](int x, int y) { return frame.Luma(uint32_t(x), uint32_t(y)); }, 1,
                    softvexo::kTimeDigitsColumn, softvexo::kTimeDigits);
}

StatisticValues StatisticsReport::Of(const VexoGuid& type) const {
  // Zeroed first, so a failed query doesn't return indeterminate values.
  StatisticValues values{};
  EXPECT_EQ(statistic.GetStatistic(&type, &values), VEXO_STATUS_OK);
  return values;
}

StatisticsReport ReadStatistics(const vexo::Binding<vexo::UnknownService>& object) {
  StatisticsReport report;
  EXPECT_EQ(object.QueryInterface(VEXO_IID_STATISTIC, report.statistic.Receive()), VEXO_STATUS_OK);
  if (!report.statistic) return report;
  uint32_t count = 0;
  // The first call passes no room and is expected to fail while still reporting how many types
  // there are; the second fills the list.
  EXPECT_EQ(report.statistic.GetStatisticTypes(nullptr, 0, &count), VEXO_STATUS_BUFFER_TOO_SMALL);
  report.types.resize(count);
  EXPECT_EQ(report.statistic.GetStatisticTypes(report.types.data(), count, &count), VEXO_STATUS_OK);
  report.types.resize(count);
  return report;
}

Unit ReadUnit(const vexo::SmartPtr<vexo::Bitstream>& bitstream) {
  Unit unit;
  void* data = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(bitstream.GetData(&data, &size), VEXO_STATUS_OK);
  // The bytes are copied because Collect lets go of each bitstream before it fetches the next.
  if (data) unit.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  EXPECT_EQ(bitstream.IsKeyFrame(&unit.key), VEXO_STATUS_OK);
  EXPECT_EQ(bitstream.GetFrameIndex(&unit.frameIndex), VEXO_STATUS_OK);
  vexo::SmartPtr<vexo::Attributes> attributes;
  EXPECT_EQ(bitstream.QueryInterface(VEXO_IID_IATTRIBUTES, attributes.Receive()), VEXO_STATUS_OK);
  if (attributes) {
    EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_PRESENTATION_TIME, &unit.pts), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetInt64(VEXO_ATTRIBUTE_DECODING_TIME, &unit.dts), VEXO_STATUS_OK);
    EXPECT_EQ(attributes.GetUInt64(VEXO_ATTRIBUTE_AVERAGE_QP, &unit.qp), VEXO_STATUS_OK);
  }
  return unit;
}

std::vector<Unit> Collect(const vexo::SmartPtr<vexo::Encode>& encoder) {
  std::vector<Unit> units;
  for (;;) {
    vexo::SmartPtr<vexo::Bitstream> bitstream;
    VexoStatus status = encoder.GetBitstream(bitstream.Receive());
    if (status == VEXO_STATUS_NOT_READY) break;
    EXPECT_EQ(status, VEXO_STATUS_OK);
    // Any status other than success or not-ready also ends the loop, so a failing encoder can't
    // keep it spinning.
    if (status != VEXO_STATUS_OK) break;
    units.push_back(ReadUnit(bitstream));
  }
  return units;
}

Decoded Decode(uint32_t codec, const std::vector<Unit>& units) {
  Decoded result;
  const AVCodecID id = codec == VEXO_CODEC_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  const AVCodec* decoder = avcodec_find_decoder(id);
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  if (!context) return result;
  // A single thread rules out frame threading, which would hold back output by some frames.
  context->thread_count = 1;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = avcodec_open2(context, decoder, nullptr) == 0;

  // Takes every frame the decoder has ready. It runs after each packet, so the decoder has room
  // for the next one.
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      ++result.frames;
      result.width = frame->width;
      result.height = frame->height;
      result.keyFrames.push_back(frame->key_frame != 0);
      const uint8_t* luma = frame->data[0];
      const int pitch = frame->linesize[0], w = frame->width, h = frame->height;
      result.frameNumbers.push_back(ReadNumber(
          [&](int x, int y) { return x < w && y < h ? luma[size_t(y) * pitch + x] : 0; }, 0,
          softvexo::kFrameDigitsColumn, softvexo::kFrameDigits));
      av_frame_unref(frame);
    }
  };
  for (const Unit& unit : units) {
    if (!ok) break;
    // av_new_packet adds the zeroed padding that FFmpeg's bitstream readers need after the data.
    if (av_new_packet(packet, int(unit.data.size())) < 0) {
      ok = false;
      break;
    }
    std::memcpy(packet->data, unit.data.data(), unit.data.size());
    packet->pts = int64_t(unit.pts);
    packet->dts = unit.dts;
    ok = avcodec_send_packet(context, packet) == 0;
    av_packet_unref(packet);
    receive();
  }
  if (ok) {
    // A null packet starts draining, which brings out frames still held for reordering.
    avcodec_send_packet(context, nullptr);
    receive();
    result.profile = context->profile;
  }

  // The concatenated stream, split again by FFmpeg's parser: one access
  // unit per bitstream means as many parsed units as bitstreams.
  std::vector<uint8_t> all;
  for (const Unit& unit : units) all.insert(all.end(), unit.data.begin(), unit.data.end());
  if (AVCodecParserContext* parser = av_parser_init(id)) {
    size_t offset = 0;
    for (;;) {
      uint8_t* out = nullptr;
      int outSize = 0;
      // The parser may use less than it was given, so offset advances by what it consumed. It
      // usually sees the end of a unit only when the next begins, so the last one needs the final
      // call with an empty chunk.
      const size_t chunk = std::min<size_t>(4096, all.size() - offset);
      int used = av_parser_parse2(parser, context, &out, &outSize, chunk ? all.data() + offset : nullptr, int(chunk),
                                  AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (outSize > 0) ++result.parsedUnits;
      offset += size_t(used);
      if (chunk == 0) break;
    }
    av_parser_close(parser);
  }

  result.ok = ok;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return result;
}

// Lists NAL unit types in stream order. A four-byte start code is found through its last three
// bytes, and data shorter than four bytes gives an empty list.
std::vector<int> NalTypes(uint32_t codec, const std::vector<uint8_t>& data) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const uint8_t header = data[i + 3];
      // The H.264 type is the low five bits, so 0x65 gives 5. The HEVC type is the six bits above
      // the lowest, so 0x26 gives 19.
      types.push_back(codec == VEXO_CODEC_HEVC ? (header >> 1) & 0x3F : header & 0x1F);
      i += 2;
    }
  }
  return types;
}

}  // namespace softvexo_test
