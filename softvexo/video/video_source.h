// Where a video object gets its pictures: made up here (picture.h) or from
// the X server (x11_screen.h). The controls' video=synthetic|x11 decide;
// without them the X server when DISPLAY names one that answers, else the
// synthetic pictures. Each object chooses once, when it is made (or, for a
// capture, when it binds its target), from the environment as it is then.
#pragma once

#include <memory>

#include "core/controls.h"
#include "video/x11_screen.h"

namespace softvexo {

struct VideoSource {
  // VEXO_STATUS_UNSUPPORTED when video=x11 and no X server answers (on
  // Windows always): the caller answers it instead of falling back.
  int32_t status = 0;
  std::shared_ptr<X11Screen> screen;  // null: synthetic
};

VideoSource OpenVideoSource(const Controls& controls);

}  // namespace softvexo
