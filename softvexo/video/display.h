// Displays: the display enumerator (VEXO_IID_DISPLAY_ENUMERATOR) and its
// Display objects. With the synthetic source, display number 1 (sequence 0)
// is the primary display at 1920x1080, number 2 (sequence 1) is 1280x720;
// their ids are 101 and 102. With the X server (video_source.h), the
// displays are its RandR monitors: number 1 is the primary, then the others
// in RandR's order, with the server's sizes and the monitors' name atoms as
// ids; their captures read the monitor's area of the root window.
// video=x11 without an X server: GetDisplayBySequence and GetDisplayById
// answer VEXO_STATUS_UNSUPPORTED.
#pragma once

#include <memory>
#include <string>

#include "core/controls.h"
#include "core/object.h"
#include "video/x11_screen.h"

namespace softvexo {

struct DisplayInfo {
  uint32_t number = 0;  // 1-based
  uint32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;  // frames per second
  bool primary = false;
  std::string name;
  int32_t x = 0;  // where it lies on the X server's root window
  int32_t y = 0;
  std::shared_ptr<X11Screen> screen;  // its X server; null for a synthetic display
};

// Display attribute keys (ours), read with the Attributes interface of a
// Display: width, height, id, number and refresh rate as uint32, primary as
// bool, name as string.
inline constexpr VexoGuid kDisplayWidthKey = {0x6D1A0001, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x01}};
inline constexpr VexoGuid kDisplayHeightKey = {0x6D1A0002, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x02}};
inline constexpr VexoGuid kDisplayIdKey = {0x6D1A0003, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x03}};
inline constexpr VexoGuid kDisplayNumberKey = {0x6D1A0004, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x04}};
inline constexpr VexoGuid kDisplayRefreshRateKey = {0x6D1A0005, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x05}};
inline constexpr VexoGuid kDisplayPrimaryKey = {0x6D1A0006, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x06}};
inline constexpr VexoGuid kDisplayNameKey = {0x6D1A0007, 0x5F0F, 0x4E70, {0x9A, 0x11, 0x50, 0xF7, 0x0D, 0x15, 0x00, 0x07}};

// The description of the display behind `object`, or null when `object` is
// not one of softvexo's displays. Valid while the object lives.
const DisplayInfo* DisplayOf(VexoObject* object);

}  // namespace softvexo
