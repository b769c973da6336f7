// Pieces of a capture session that its files share: the target search, the
// parameter blocks, the raw writers and the stream hand-over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "options/session_options.h"
#include "platform/process.h"
#include "sdk/vexo_sdk.h"
#include "session/session_data.h"

namespace lumeno {

class FFrtmp;

// Prints "<what>, status = <status>\n": the one form of every message that
// carries a status.
void PrintStatus(FILE* log, const char* what, int32_t status);

// State of one search for a process by its executable's name.
struct ProcessSearch {
  std::string name;
  uint32_t foundProcessId = 0;
  uint32_t matches = 0;                 // distinct processes that matched
  std::vector<uint32_t> matchedIds;     // so that a process counts once
};

// Looks at one candidate; called for every candidate of the search.
void FindProcessByName(const platform::ProcessCandidate& candidate, ProcessSearch* search);

// The ID of the one process whose executable is called `name` (ignoring
// case), or 0 when there is none or more than one.
uint32_t FindUniqueProcessByName(const std::string& name);

// The frame-0 crop entry, taken off the front of the list (zero boxes when
// the list is empty).
CropEntry TakeFirstCrop(SessionOptions& options);

// Render-target capture block for `target`, without core and mouse mode.
void FillRenderTargetParams(const SessionOptions& options, const RenderTargetInfo& target,
                            const CropEntry& frameZero, RenderTargetCaptureParams* params);

// Display capture block for `display`, without core and mouse mode.
void FillDesktopParams(const SessionOptions& options, VexoObject* display, const CropEntry& frameZero,
                       DesktopCaptureParams* params);

// Encoder block: the options with their defaults (none under a preset) and
// the capture's input fields.
void FillEncodeParams(const SessionOptions& options, uint32_t inputFourcc, uint32_t inputWidth,
                      uint32_t inputHeight, const VexoRect& destination, VexoObject* core,
                      EncodeParams* params);

// Raw pixels of one locked frame: 0 written, 1 format not handled, -1 no
// stream or a short write.
int32_t WriteRawFrame(const FrameInfo& frame, FILE* stream, bool crops);

// Hands one bitstream with its timestamps to the stream output.
bool DeliverToStream(const vexo::SmartPtr<vexo::Bitstream>& bitstream, const std::shared_ptr<FFrtmp>& output,
                     FILE* log);

// Appends one bitstream to the raw output; true without a stream.
bool WriteRawBitstream(const vexo::SmartPtr<vexo::Bitstream>& bitstream, FILE* stream,
                       const SessionOptions* options);

}  // namespace lumeno
