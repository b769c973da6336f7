// Reads back what a run wrote (an MP4 file, an FLV recording) by decoding
// it with libavcodec: per video frame its time, mean luma, and the source
// frame number and capture time that softvexo draws into the picture; the
// instants of the tone's clicks in the first audio stream; and the A/V
// offsets at the flashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumeno::bench {

struct VideoFrameInfo {
  double time = 0;          // presentation time, seconds
  double meanLuma = 0;      // 0-255
  int64_t frameNumber = -1; // the "FRAME" digits; -1 when unreadable (or not read)
  int64_t captureMs = -1;   // the "TIME" digits: capture time in ms of the 90 kHz line; -1 when unreadable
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
// `frameNumbers`: also read the frame-number digits (costs a little per
// frame). The capture-time digits are always read.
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
// paired with the nearest click within half a second.
//
// The flash frame was captured some way into the click's second (0 to one
// frame interval), so flash - click is that phase plus the real offset. The
// frame's TIME line gives its capture instant (truncated to the ms, hence
// +0.5); on a 90 kHz line that is the steady clock itself, the click's
// second is that instant's whole second, and
//   offset = (flash - click) - (captureMs + 0.5 - the second in ms).
// `timed` says whether that holds for the point: TIME was readable and its
// phase lies within the flash's window (softvexo/video/flash.h). A 90 kHz
// line on another origin than the steady clock's fails that test.
struct SyncPoint {
  double flash = 0;        // output time of the flash frame, seconds
  double click = 0;        // output time of its click
  double flashOffset = 0;  // flash - click: the offset plus the capture phase
  int64_t captureMs = -1;  // the flash frame's TIME
  double phase = 0;        // seconds from the click's whole second to the capture
  double offset = 0;       // flashOffset - phase (only when timed)
  bool timed = false;
};
std::vector<SyncPoint> FlashClickOffsets(const MediaAnalysis& media);

// True when every point is timed (and there is at least one).
bool AllTimed(const std::vector<SyncPoint>& points);

struct OffsetSummary {
  int count = 0;
  double meanAbs = 0;  // seconds
  double maxAbs = 0;
  double mean = 0;     // signed: positive = picture after sound
};
// Over `offset` of every point: &SyncPoint::offset (the capture-time
// offset) or &SyncPoint::flashOffset.
OffsetSummary Summarise(const std::vector<SyncPoint>& points, double SyncPoint::*offset = &SyncPoint::offset);

}  // namespace lumeno::bench
