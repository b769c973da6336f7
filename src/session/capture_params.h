// The capture parameter blocks of a session, filled from its options, and
// the crop entries that set their rectangles.
#pragma once

#include "options/session_options.h"
#include "sdk/vexo_sdk.h"

namespace lumeno {

// A crop box as the SDK's rectangle.
VexoRect ToRect(const CropBox& box);

// The crop entry at the front of the list, taken off it (zero boxes, frame
// number 0, when the list is empty). The first one taken holds frame 0's
// boxes; each later one, the next scheduled reset.
CropEntry TakeFirstCrop(SessionOptions& options);

// Render-target capture block for `target`, without core and mouse mode.
void FillRenderTargetParams(const SessionOptions& options, const RenderTargetInfo& target,
                            const CropEntry& frameZero, RenderTargetCaptureParams* params);

// Display capture block for `display`, without core and mouse mode.
void FillDesktopParams(const SessionOptions& options, VexoObject* display, const CropEntry& frameZero,
                       DesktopCaptureParams* params);

}  // namespace lumeno
