// Fuzz target: record streams read from a file, walked, nested and edited.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/fatal.h"
#include "core/files.h"

// Loads the input as a record stream, reads its records in order, then seeks, inserts and deletes
// with values taken from the same bytes. A broken invariant aborts, which the fuzzer reports as a
// crash. Nested streams are walked by recursion, which stops at a fixed depth.
static void Walk(RecordStream& s, int depth) {
  s.Seek(0);
  for (uint32_t i = 0; i < s.recordCount; i++) {
    const uint8_t *start, *end;
    if (!s.Peek(&start, &end)) std::abort();
    if (start < s.data || end > s.data + s.used || end < start) std::abort();
    MapString text;
    if (s.ReadText(text)) continue;
    if (s.ReadU16()) continue;
    if (depth < 4) {
      RecordStream inner;
      s.ReadStream(inner);
      Walk(inner, depth + 1);
    } else {
      uint32_t n = 0;
      FreeBlock(s.ReadBytes(&n));
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordStream s;
  uint16_t count = s.LoadBytes(data, uint32_t(size));
  if (count == 0 && s.used != 0) std::abort();
  Walk(s, 0);
  if (size > 0) {
    s.Seek(data[0]);
    s.Insert(data, uint32_t(size > 300 ? 300 : size));
    s.Delete(size > 1 ? data[1] : 0);
    // After the edits, a fresh count over the raw bytes must still agree with the cached
    // recordCount.
    if (CountRecords(s.data, s.used) != s.recordCount) std::abort();
  }
  return 0;
}
