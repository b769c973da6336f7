// How much of a local recording file a player can read, and the cut of the
// file back to that length. A write that fails (a full disk) can leave the
// file ending inside its last unit; cut back to the end of its last complete
// one, the file opens and plays up to there.
//
// A fragmented MP4 is a header (ftyp, moov) followed by fragments, each an
// index (moof) and its samples (mdat), and, at the end, a random-access
// index (mfra). A write that fails (a full disk) can leave the file ending
// inside any of them; a player then cannot open it, or stops at the broken
// box. Cut back to the end of its last complete box, with every moof kept
// only together with its whole mdat, the file opens and plays up to its
// last complete fragment.
//
// An FLV file is a header ("FLV", version, flags, a 32-bit header size),
// a 4-byte PreviousTagSize of 0, then tags, each an 11-byte header (type,
// 24-bit data size, timestamp, stream id), its data, and its own 32-bit
// PreviousTagSize (11 + data size). Cut back to its last complete tag with
// that size, the file decodes without a broken last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumeno {

// Reads `bytes` bytes at `offset` into `out`; false where they cannot be read.
using ReadAt = std::function<bool(uint64_t offset, unsigned char* out, size_t bytes)>;

// The length of the file's start that holds only complete top-level boxes
// (a 32-bit size, or size 1 and a 64-bit size after the type), each moof
// followed by its complete mdat. The walk stops at a box that runs past
// `fileSize`, that is malformed (a size smaller than its header, 0 for "to
// the end", a type that is not four printable characters) or that cannot be
// read, and at a moof that no complete mdat follows.
uint64_t PlayableMp4Length(uint64_t fileSize, const ReadAt& read);

// The length of the file's start that holds the FLV header, its first
// PreviousTagSize and only complete tags, each followed by a PreviousTagSize
// that matches it. The walk stops at a tag that runs past `fileSize`, whose
// type is not audio (8), video (9) or script data (18), whose
// PreviousTagSize differs, or that cannot be read. A file without a whole
// header keeps nothing.
uint64_t PlayableFlvLength(uint64_t fileSize, const ReadAt& read);

enum class RecordingContainer { kMp4, kFlv };

// A recording that goes to a local file: its path (UTF-8), empty for none.
struct LocalRecording {
  std::string path;
  RecordingContainer container = RecordingContainer::kMp4;
};

// "fragment" or "tag": what a cut file ends with, for messages.
const char* CompleteUnitName(RecordingContainer container);

struct RecordingCut {
  bool ok = false;     // the file was walked and, where needed, cut
  uint64_t size = 0;   // its length before
  uint64_t kept = 0;   // its length after (== size: nothing was cut)
  std::string error;   // why not, where !ok
};

// Cuts the regular file at `path` (UTF-8) back to the playable length of
// its container; a path that is no regular file (a device) is left alone. A
// shrink needs no room on the disk, so it succeeds on a full one.
RecordingCut CutToPlayable(const std::string& path, RecordingContainer container);

}  // namespace lumeno
