/*
 * Turns a parameter's rectangle into one that lies inside the surface, filling in zero sizes first
 * so that clamping sees real extents.
 */
#include "video/surface_params.h"

#include "video/frame.h"

namespace softvexo {

std::optional<VexoRect> ResolveRect(VexoRect given, uint32_t width, uint32_t height) {
  if (given.width == 0) return WholeRect(width, height);
  if (given.height == 0) given.height = int32_t(height) - given.y;
  const VexoRect clamped = ClampRect(given, width, height);
  if (IsEmpty(clamped)) return std::nullopt;
  return clamped;
}

}  // namespace softvexo
