// POSIX: the controls are the environment variable's bytes, UTF-8.
#include <cstdlib>

#include "core/controls.h"

namespace softvexo {

Controls ReadControls() {
  const char* text = std::getenv("SOFTVEXO_CONTROLS");
  return ParseControls(text ? text : "");
}

}  // namespace softvexo
