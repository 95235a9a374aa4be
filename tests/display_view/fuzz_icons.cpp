// The icon strip decoder on arbitrary bytes: it accepts or refuses, and what
// it accepts is a consistent strip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "display/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IconStrip strip;
    if (size > (1u << 20))
        return 0;
    if (!DecodeIconStrip(data, static_cast<int32_t>(size), strip))
        return 0;
    if (strip.count < 1 || strip.count > kMaxIcons || strip.transparent > 15)
        std::abort();
    for (int n = 0; n < strip.count; n++) {
        const IconInfo& i = strip.info[n];
        if (i.minX <= i.maxX && (i.minX < 0 || i.maxX > 14 || i.minY < 0 || i.maxY > 14))
            std::abort();
        if (i.colourA > 15 || i.colourB > 15)
            std::abort();
    }
    return 0;
}
