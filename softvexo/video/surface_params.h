// How the SDK's parameters describe the surfaces that captures make and the
// encoder takes: the largest side, and rectangles whose zeros mean "all".
#pragma once

#include <cstdint>
#include <optional>

#include "sdk/vexo_sdk.h"

namespace softvexo {

inline constexpr uint32_t kMaxSurfaceSide = 8192;

// A rectangle of a width x height area as parameters give it: a width of 0
// is all of the area, a height of 0 reaches down to its bottom. A given
// rectangle is clamped to the area; none when nothing of it is inside.
std::optional<VexoRect> ResolveRect(VexoRect given, uint32_t width, uint32_t height);

}  // namespace softvexo
