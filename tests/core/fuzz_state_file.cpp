// Fuzz target: the state file reader. Whatever it accepts must save back to an
// image that is itself accepted. Inputs starting with an odd byte are edits of
// a complete image (pairs of offset and value), so that the fuzzer also works
// on files that pass most of the item checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"

static std::vector<uint8_t> FullImage() {
  ResetStateToDefaults();
  state.catalogueEntries = AllocateZeroed(2 * 48);
  state.catalogueCount = 2;
  state.cataloguePaths.Add("/maps/a.mlp");
  state.cataloguePaths.Add("/maps/b.mlp");
  state.recentAddresses.Add("1 Main St");
  state.favoriteNames.Add("Home");
  state.soundChoices.Add("beep.wav");
  state.mapFolder = "/maps/";
  uint32_t n = 0;
  uint8_t* image = BuildStateImage(&n);
  std::vector<uint8_t> bytes(image, image + n);
  FreeBlock(image);
  ResetStateToDefaults();
  return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> full = FullImage();
  std::vector<uint8_t> input;
  if (size > 0 && (data[0] & 1)) {
    input = full;
    for (size_t i = 1; i + 2 < size; i += 3) {
      size_t at = (size_t(data[i]) << 8 | data[i + 1]) % input.size();
      input[at] = data[i + 2];
    }
    if (size % 7 == 0) input.resize(input.size() - (data[size - 1] % input.size()));
  } else {
    input.assign(data, data + size);
  }
  ResetStateToDefaults();
  if (LoadStateImage(input.data(), input.size())) {
    uint32_t n = 0;
    uint8_t* image = BuildStateImage(&n);
    if (!ValidateStateImage(image, n)) std::abort();
    FreeBlock(image);
  }
  return 0;
}
