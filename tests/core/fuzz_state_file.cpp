// Fuzz target: the state file reader. Whatever it accepts must save back to an
// image that is itself accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/fatal.h"
#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetStateToDefaults();
  if (LoadStateImage(data, size)) {
    uint32_t n = 0;
    uint8_t* image = BuildStateImage(&n);
    if (!ValidateStateImage(image, n)) std::abort();
    FreeBlock(image);
  }
  return 0;
}
