/*
 * Tries the X server unless the controls ask for synthetic pictures, and reports failure only when
 * they insist on it.
 */
#include "video/video_source.h"

#include "sdk/vexo_sdk.h"

namespace softvexo {

VideoSource OpenVideoSource(const Controls& controls) {
  VideoSource source;
  if (controls.videoSource == Controls::Source::Synthetic) return source;
  source.screen = X11Screen::Open();
  if (!source.screen && controls.videoSource == Controls::Source::Real) source.status = VEXO_STATUS_UNSUPPORTED;
  return source;
}

}  // namespace softvexo
