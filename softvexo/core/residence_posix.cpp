// POSIX: nothing to do; the library is unloaded like any other.
#include "core/residence.h"

namespace softvexo {

void StayResident() {}

}  // namespace softvexo
