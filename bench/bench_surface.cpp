// The screen surface's copies that a user waits on while dragging the map
// and during zoom animations: the shifted copy of a drag step, one zoom
// transition frame, and a full-picture scaled copy.
#include <benchmark/benchmark.h>

#include "display/surface.h"
#include "display/view.h"

namespace {

// Times the copies with Google Benchmark at 480 by 640 and 800 by 480. Each benchmark calls SetUp
// first, because the sizes and pixel buffers it passes on live in the global surface, and calls
// ReleaseSurface after its timed loop. Icons are loaded only while none are present, but the test
// pictures are filled in anew each time.
void SetUp(int32_t width, int32_t height)
{
    if (iconStrip.count == 0)
        LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
    SetUpSurface(width, height);
    for (int32_t i = 0; i < surface.pictureBytes; i++) {
        surface.saved[i] = uint8_t(i % 26);
        // Runs of seven equal bytes make this picture differ from saved: byte 10 is 10 there and 1
        // here.
        surface.back[i] = uint8_t((i / 7) % 26);
    }
    surface.target = surface.front;
}

void BM_ShiftedCopy(benchmark::State& state)
{
    SetUp(int32_t(state.range(0)), int32_t(state.range(1)));
    int32_t dx = 0;
    for (auto _ : state) {
        // The shifts sweep -20 to 20 and -11 to 11; 41 and 23 share no factor, so a pair returns
        // only after 943 steps.
        ShiftedCopy(surface.saved, dx % 41 - 20, dx % 23 - 11);
        dx++;
        benchmark::DoNotOptimize(surface.front[0]);
    }
    ReleaseSurface();
}
BENCHMARK(BM_ShiftedCopy)->Args({480, 640})->Args({800, 480})->Unit(benchmark::kMicrosecond);

void BM_TransitionFrame(benchmark::State& state)
{
    SetUp(int32_t(state.range(0)), int32_t(state.range(1)));
    const PictureBox box{surface.width / 4, surface.mapHeight / 4, 3 * surface.width / 4, 3 * surface.mapHeight / 4};
    int32_t e = 0;
    for (auto _ : state) {
        // Steps of 17 modulo 230 visit all of 0 to 229 before repeating: 221 is followed by 8.
        TransitionFrame(surface.saved, surface.back, box, e % 230, 230);
        e += 17;
        benchmark::DoNotOptimize(surface.front[0]);
    }
    ReleaseSurface();
}
BENCHMARK(BM_TransitionFrame)->Args({480, 640})->Args({800, 480})->Unit(benchmark::kMicrosecond);

void BM_ScaledCopyHalf(benchmark::State& state)
{
    SetUp(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        ScaledCopy(surface.back, surface.stride, surface.width, surface.mapHeight, surface.front, surface.stride,
                   surface.width / 2, surface.mapHeight / 2);
        benchmark::DoNotOptimize(surface.front[0]);
    }
    ReleaseSurface();
}
BENCHMARK(BM_ScaledCopyHalf)->Args({480, 640})->Args({800, 480})->Unit(benchmark::kMicrosecond);

}  // namespace
