// The picture's half of the A/V marks: the tone clicks at every whole second
// of the steady clock (audio/tone.h); a frame whose capture time lies in the
// first kFlashMs of such a second is drawn all white, so that a reader of the
// output can pair each flash with its click and measure the offset.
//
// kFlashMs is longer than a frame interval at every rate from 20 fps up, so
// each second has at least one white frame; the first white frame after a
// dark one is the flash, captured 0 to one frame interval after the click.
#pragma once

#include <cstdint>

#include "video/picture.h"

namespace softvexo {

inline constexpr uint32_t kFlashMs = 50;

// `captureMs` as the renderers get it: milliseconds of the 90 kHz time line.
bool FlashDue(uint64_t captureMs);

// Paints the whole picture white when the frame is due to flash. Called by
// the renderers before the text lines, which stay readable.
void DrawFlash(Picture& picture, uint64_t captureMs);

}  // namespace softvexo
