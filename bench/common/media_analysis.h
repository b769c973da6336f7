// Reads back what a run wrote (an MP4 file, an FLV recording) by decoding
// it with libavcodec: per video frame its time, mean luma and the source
// frame number that softvexo draws into the picture; the instants of the
// tone's clicks in the first audio stream; and the flash-to-click offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumeno::bench {

struct VideoFrameInfo {
  double time = 0;          // presentation time, seconds
  double meanLuma = 0;      // 0-255
  int64_t frameNumber = -1; // the "FRAME" digits; -1 when unreadable
};

struct MediaAnalysis {
  int width = 0;
  int height = 0;
  int64_t videoPackets = 0;
  std::vector<VideoFrameInfo> video;  // in presentation order
  bool hasAudio = false;
  double audioStart = 0;    // time of the first decoded audio sample
  std::vector<double> clicks;  // seconds: first sample above 0.9 after a quiet stretch
};

// Throws std::runtime_error when the file cannot be read or has no video.
// `frameNumbers`: also read the frame-number digits (costs a little per frame).
MediaAnalysis AnalyseMedia(const std::string& path, bool frameNumbers);

// Frames per second over the presentation times: (n - 1) / (last - first).
double FrameRate(const MediaAnalysis& media);

// The median distance between successive frames, seconds.
double MedianFrameInterval(const MediaAnalysis& media);

// Source frame numbers that should lie between the first and the last frame
// of the output but are missing from it (frames lost), and frames whose
// number could not be read.
struct FrameNumberCheck {
  int64_t first = -1;
  int64_t last = -1;
  int64_t missing = 0;
  int64_t repeated = 0;
  int64_t unreadable = 0;
};
FrameNumberCheck CheckFrameNumbers(const MediaAnalysis& media);

// Flash onsets (the first frame of mean luma above 200 after a darker one)
// paired with the nearest click within half a second; offset = flash - click.
struct SyncPoint {
  double flash = 0;
  double click = 0;
  double offset = 0;
};
std::vector<SyncPoint> FlashClickOffsets(const MediaAnalysis& media);

struct OffsetSummary {
  int count = 0;
  double meanAbs = 0;  // seconds
  double maxAbs = 0;
  double mean = 0;     // signed: positive = picture after sound
};
OffsetSummary Summarise(const std::vector<SyncPoint>& points);

}  // namespace lumeno::bench
