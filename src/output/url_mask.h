// Printable form of an output URL.
#pragma once

#include <string>

namespace lumeno {

// An RTMP URL carries the stream key as its last path element, so every
// network URL ("scheme://host/...") is shown with that element replaced by
// "****". File names (no scheme, or file:) are shown as they are.
std::string MaskUrl(const std::string& url);

}  // namespace lumeno
