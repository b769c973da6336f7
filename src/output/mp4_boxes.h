// How much of an MP4 file a player can read: the walk over its top-level
// boxes, and the cut of a file back to that length.
//
// A fragmented MP4 is a header (ftyp, moov) followed by fragments, each an
// index (moof) and its samples (mdat), and, at the end, a random-access
// index (mfra). A write that fails (a full disk) can leave the file ending
// inside any of them; a player then cannot open it, or stops at the broken
// box. Cut back to the end of its last complete box, with every moof kept
// only together with its whole mdat, the file opens and plays up to its
// last complete fragment.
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

struct Mp4Cut {
  bool ok = false;     // the file was walked and, where needed, cut
  uint64_t size = 0;   // its length before
  uint64_t kept = 0;   // its length after (== size: nothing was cut)
  std::string error;   // why not, where !ok
};

// Cuts the regular file at `path` (UTF-8) back to PlayableMp4Length; a path
// that is no regular file (a device) is left alone. A shrink needs no room
// on the disk, so it succeeds on a full one.
Mp4Cut CutMp4ToPlayable(const std::string& path);

}  // namespace lumeno
