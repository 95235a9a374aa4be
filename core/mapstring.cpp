// Shared foundation types: MapString, MapWString, StringList, TextBuffer and the
// work arena, the sort and the name comparison, and the text, number and
// geometry helpers.
#include "core/mapstring.h"

#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "platform/base/clock.h"

// ---------------------------------------------------------------------------
// MapString

static char emptyText[1] = {0};
// The wide counterpart of emptyText. Both are recognised by address, so an empty string costs no
// heap block, and FreeText and FreeWide leave them alone. Nothing may write to them, because every
// empty string shares them.
static char16_t emptyWide[1] = {0};

// A fresh exact-size copy of n bytes, terminated.
static char* CopyBytes(const char* s, size_t n) {
  // The source needs no terminator. With n = 0 this still gives a one-byte heap block, which is a
  // different state from sharing emptyText.
  char* p = static_cast<char*>(Allocate(n + 1));
  if (n) std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// Null counts as empty text, which lets the callers take a null pointer without a test of their
// own.
static size_t SafeLength(const char* s) { return s ? std::strlen(s) : 0; }

// Decimal text of a signed number into buf (at least 12 bytes); returns its length.
static int NumberText(int32_t number, char* buf) {
  // The longest result is "-2147483648": a sign, ten digits and the terminator make the 12 bytes
  // asked of buf.
  char digits[12];
  int n = 0;
  // Widened to 64 bits before the sign is dropped, since the magnitude of INT32_MIN does not fit
  // in 32 bits.
  int64_t magnitude = number;
  bool negative = magnitude < 0;
  if (negative) magnitude = -magnitude;
  // The test stands at the end so that 0 still yields one digit. Digits come out lowest first, so
  // -105 is collected as 5, 0, 1 and then written backwards after the sign.
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int len = 0;
  if (negative) buf[len++] = '-';
  while (n) buf[len++] = digits[--n];
  buf[len] = 0;
  return len;
}

static void FreeText(char* p) {
  if (p != emptyText) FreeBlock(p);
}

MapString::MapString() : text(emptyText) {}

// Null and "" both end up on the shared empty text here, whereas Assign("") makes a heap block;
// IsSentinel tells the two states apart.
MapString::MapString(const char* s) {
  size_t n = SafeLength(s);
  text = n ? CopyBytes(s, n) : emptyText;
}

// Copy construction turns an assigned empty string back into the sentinel, so IsSentinel may
// differ between the source and its copy.
MapString::MapString(const MapString& other) {
  size_t n = std::strlen(other.text);
  text = n ? CopyBytes(other.text, n) : emptyText;
}

// The source is left on the shared empty text, so it can still be used and destroyed.
MapString::MapString(MapString&& other) noexcept : text(other.text) { other.text = emptyText; }

MapString::MapString(const char16_t* wide) : text(emptyText) { Assign(wide); }

MapString::MapString(int32_t number) : text(emptyText) { AssignNumber(number); }

MapString::~MapString() { FreeText(text); }

// The copy is made before the old text is freed, which makes self-assignment work. The result is a
// heap block even when the other string is the sentinel.
MapString& MapString::operator=(const MapString& other) {
  char* p = CopyBytes(other.text, std::strlen(other.text));
  FreeText(text);
  text = p;
  return *this;
}

MapString& MapString::operator=(MapString&& other) noexcept {
  // Without this test a move onto itself would free the text it is about to keep.
  if (this != &other) {
    FreeText(text);
    text = other.text;
    other.text = emptyText;
  }
  return *this;
}

MapString& MapString::operator=(const char* s) {
  Assign(s);
  return *this;
}

int32_t MapString::Length() const { return int32_t(std::strlen(text)); }

// True for a string that was default-constructed, cleared or moved from, but false after
// Assign(""). It thus separates "nothing set" from "set to empty".
bool MapString::IsSentinel() const { return text == emptyText; }

void MapString::Assign(const char* s) {
  // Copying first allows s to point into the text being replaced.
  char* p = CopyBytes(s ? s : "", SafeLength(s));
  FreeText(text);
  text = p;
}

void MapString::Assign(const char16_t* wide) {
  int32_t n = WideLength(wide);
  char* p = static_cast<char*>(Allocate(size_t(n) + 1));
  // Each unit below 256 becomes the byte of the same value; anything higher has no single-byte
  // form and turns into '?'.
  for (int32_t i = 0; i < n; i++) p[i] = wide[i] < 256 ? char(wide[i]) : '?';
  p[n] = 0;
  FreeText(text);
  text = p;
}

void MapString::AssignNumber(int32_t number) {
  char buf[12];
  int n = NumberText(number, buf);
  char* p = CopyBytes(buf, size_t(n));
  FreeText(text);
  text = p;
}

void MapString::Assign(const char* s, int32_t length) {
  // The bytes need no terminator, but length of them must be readable. A null source or a length
  // of 0 or less gives the sentinel, not a heap block.
  char* p = length > 0 && s ? CopyBytes(s, size_t(length)) : emptyText;
  FreeText(text);
  text = p;
}

void MapString::Append(const char* s) {
  size_t add = SafeLength(s);
  size_t have = std::strlen(text);
  // Even an empty addition moves the string off the sentinel, so after Append("") it counts as
  // assigned.
  if (text == emptyText) {
    text = CopyBytes(s ? s : "", add);
    return;
  }
  if (add == 0) return;
  // A fresh buffer of the joint length; the source may lie inside this text.
  char* p = static_cast<char*>(Allocate(have + add + 1));
  std::memcpy(p, text, have);
  std::memcpy(p + have, s, add);
  p[have + add] = 0;
  FreeText(text);
  text = p;
}

void MapString::AppendNumber(int32_t number) {
  char buf[12];
  NumberText(number, buf);
  Append(buf);
}

void MapString::AppendChar(char c) {
  char buf[2] = {c, 0};
  // A zero would only look like an empty addition; returning here also leaves a sentinel string in
  // that state.
  if (c == 0) return;
  Append(buf);
}

void MapString::AppendWord(const char* s) {
  // The space is added even when either side is empty. Since this step replaces the text block, s
  // must not point into this string.
  AppendChar(' ');
  Append(s);
}

void MapString::InsertChar(int32_t index, char c) {
  int32_t len = Length();
  // An index outside the text is refused here, while InsertText moves it to the nearest end.
  if (index < 0 || index > len || c == 0) return;
  char buf[2] = {c, 0};
  InsertText(index, buf);
}

void MapString::InsertText(int32_t index, const char* s) {
  size_t add = SafeLength(s);
  if (add == 0) return;
  int32_t len = Length();
  if (index < 0) index = 0;
  if (index > len) index = len;
  char* p = static_cast<char*>(Allocate(size_t(len) + add + 1));
  std::memcpy(p, text, size_t(index));
  std::memcpy(p + index, s, add);
  // The extra byte carries the terminator along with the tail.
  std::memcpy(p + index + add, text + index, size_t(len - index) + 1);
  FreeText(text);
  text = p;
}

void MapString::DeleteRange(int32_t start, int32_t count) {
  int32_t len = Length();
  // The sum is taken in 64 bits so a huge count cannot overflow, and before start is raised to 0.
  // With start -2 and count 5 the end is 3, so the first three characters go.
  int64_t end = int64_t(start) + count;  // the range given, cut to the text
  if (start < 0) start = 0;
  if (end > len) end = len;
  // This also covers the sentinel, whose length is 0, so the shared empty text is not written to.
  if (end <= start) return;
  // The text closes up in place and the block keeps its size.
  std::memmove(text + start, text + end, size_t(len - end) + 1);
}

MapString MapString::Left(int32_t n) const {
  MapString r;
  int32_t len = Length();
  // A length at or beyond the end copies the whole text; zero or a negative n leaves r as the
  // sentinel.
  if (n >= len) {
    r = *this;
  } else if (n > 0) {
    r.Assign(text, n);
  }
  return r;
}

void MapString::ReplacePercentS(const char* s) {
  // One call fills one placeholder, the leftmost. A "%s" inside the inserted text is not expanded
  // by this call, but a following call would find it first if it stands before the next
  // placeholder.
  const char* at = std::strstr(text, "%s");
  if (!at) return;
  size_t before = size_t(at - text);
  size_t add = SafeLength(s);
  size_t after = std::strlen(at + 2);
  char* p = static_cast<char*>(Allocate(before + add + after + 1));
  std::memcpy(p, text, before);
  if (add) std::memcpy(p + before, s, add);
  std::memcpy(p + before + add, at + 2, after + 1);
  FreeText(text);
  text = p;
}

// Folds to capitals and touches ASCII letters alone; accented bytes compare by their own value.
static int FoldAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool MapString::ReplaceFirst(const char* find, const char* replacement) {
  size_t flen = SafeLength(find);
  if (flen == 0) return false;
  size_t len = std::strlen(text);
  // Written as a sum so that a search text longer than the string ends the loop at once instead of
  // wrapping an unsigned difference.
  for (size_t i = 0; i + flen <= len; i++) {
    // The first character must match exactly while the rest ignore case: searching for "Ab" finds
    // "AB" but not "ab".
    if (text[i] != find[0]) continue;
    size_t k = 1;
    while (k < flen && FoldAscii(uint8_t(text[i + k])) == FoldAscii(uint8_t(find[k]))) k++;
    if (k < flen) continue;
    size_t add = SafeLength(replacement);
    char* p = static_cast<char*>(Allocate(len - flen + add + 1));
    std::memcpy(p, text, i);
    if (add) std::memcpy(p + i, replacement, add);
    // Copies the part after the match together with its terminator.
    std::memcpy(p + i + add, text + i + flen, len - i - flen + 1);
    FreeText(text);
    text = p;
    return true;
  }
  return false;
}

bool MapString::ReplaceFirst(const char* find, int32_t number) {
  char buf[12];
  NumberText(number, buf);
  return ReplaceFirst(find, buf);
}

// Case counts here, and null equals the empty text.
bool MapString::Equals(const char* s) const { return std::strcmp(text, s ? s : "") == 0; }

void MapString::Clear() {
  FreeText(text);
  text = emptyText;
}

MapString operator+(const MapString& a, const MapString& b) {
  MapString r(a);
  r.Append(b.text);
  return r;
}

MapString operator+(const MapString& a, const char* b) {
  MapString r(a);
  r.Append(b);
  return r;
}

MapString operator+(const char* a, const MapString& b) {
  MapString r(a);
  r.Append(b.text);
  return r;
}

// ---------------------------------------------------------------------------
// MapWString

int32_t WideLength(const char16_t* wide) {
  int32_t n = 0;
  if (wide)
    while (wide[n]) n++;
  return n;
}

static char16_t* CopyWide(const char16_t* s, int32_t n) {
  // Room for n units and the terminator; like CopyBytes, n = 0 still gives a heap block.
  char16_t* p = static_cast<char16_t*>(Allocate((size_t(n) + 1) * sizeof(char16_t)));
  for (int32_t i = 0; i < n; i++) p[i] = s[i];
  p[n] = 0;
  return p;
}

static void FreeWide(char16_t* p) {
  if (p != emptyWide) FreeBlock(p);
}

MapWString::MapWString() : text(emptyWide) {}

MapWString::MapWString(const char* s) : text(emptyWide) { *this = s; }

MapWString::MapWString(const MapWString& other) {
  int32_t n = WideLength(other.text);
  text = n ? CopyWide(other.text, n) : emptyWide;
}

MapWString::MapWString(MapWString&& other) noexcept : text(other.text) { other.text = emptyWide; }

MapWString::~MapWString() { FreeWide(text); }

MapWString& MapWString::operator=(const MapWString& other) {
  char16_t* p = CopyWide(other.text, WideLength(other.text));
  FreeWide(text);
  text = p;
  return *this;
}

MapWString& MapWString::operator=(MapWString&& other) noexcept {
  if (this != &other) {
    FreeWide(text);
    text = other.text;
    other.text = emptyWide;
  }
  return *this;
}

MapWString& MapWString::operator=(const char* s) {
  size_t n = SafeLength(s);
  // Unlike the copy assignment above, empty or null input goes back to the shared empty text.
  char16_t* p = emptyWide;
  if (n) {
    p = static_cast<char16_t*>(Allocate((n + 1) * sizeof(char16_t)));
    // The step through uint8_t stops bytes of 128 and above from being sign-extended; byte 233
    // becomes unit 233, not 65513.
    for (size_t i = 0; i < n; i++) p[i] = char16_t(uint8_t(s[i]));
    p[n] = 0;
  }
  FreeWide(text);
  text = p;
  return *this;
}

int32_t MapWString::Length() const { return WideLength(text); }

void MapWString::Clear() {
  FreeWide(text);
  text = emptyWide;
}

// ---------------------------------------------------------------------------
// Name comparison

uint8_t FoldAccent(uint8_t c) {
  // Covers bytes 192 to 223; capitals and small letters lie 32 apart, so the low five bits select
  // the same entry for both. Byte 233 gives 233 & 31 = 9, an 'E'. A zero entry leaves the byte as
  // it is.
  static const char table[32] = {'A', 'A', 'A', 'A', 'A', 'A', 0,   'C', 'E', 'E', 'E',
                                 'E', 'I', 'I', 'I', 'I', 0,   'N', 'O', 'O', 'O', 'O',
                                 'O', 0,   0,   'U', 'U', 'U', 'U', 'Y', 0,   0};
  if (c < 192) return c;
  char f = table[c & 31];
  return f ? uint8_t(f) : c;
}

static inline uint8_t NormaliseNameChar(uint8_t c) {
  if (c < 96) return c;
  // A bar ends the name, so "Main|x" equals "Main" to CompareNames. It must be tested before the
  // mask below, which would turn it into a backslash.
  if (c == '|') return 0;
  if (c >= 128) return FoldAccent(c);
  // Clearing the bit makes capitals of a to z, and it also folds the few signs in 96 to 127, for
  // example '{' onto '['.
  return uint8_t(c & ~0x20);
}

// Orders names without regard to ASCII case or the accents FoldAccent knows, up to the terminator
// or a bar. Neither pointer may be null.
int CompareNames(const char* a, const char* b) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
  for (;;) {
    uint8_t x = NormaliseNameChar(*p++);
    uint8_t y = NormaliseNameChar(*q++);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Differs from CompareNames in that accents stay distinct and a bar is an ordinary character.
// Bytes compare as unsigned, so accented letters follow ASCII.
int CompareNoCase(const char* a, const char* b) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
  for (;;) {
    int x = FoldAscii(*p++);
    int y = FoldAscii(*q++);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// Sorting

namespace {

// Quicksort with its own stack instead of recursion, finishing short ranges with a gapped
// insertion sort. It moves pointers, not the things they point to, and does not keep the order of
// equal items.
template <class Compare>
void SortPointerRange(void** a, int32_t count, Compare compare, SortAbortCheck abortCheck) {
  if (count < 2) return;
  struct Range {
    int32_t lo, hi;
  };
  // The larger part is pushed and the smaller one handled next, so the current range at least
  // halves with every entry pushed. A 32-bit count therefore needs no more than about 31 entries.
  Range stack[64];
  int depth = 0;
  int32_t lo = 0, hi = count - 1;
  for (;;) {
    int32_t n = hi - lo + 1;
    if (n <= 16) {
      // For 16 items the gaps are 8, 4, 2 and 1; the last pass is a plain insertion sort and
      // settles the order. A range of 0 or 1 items has gap 0 and falls straight through.
      for (int32_t gap = n / 2; gap > 0; gap /= 2) {
        for (int32_t i = lo + gap; i <= hi; i++) {
          for (int32_t j = i; j - gap >= lo && compare(a[j - gap], a[j]) > 0; j -= gap) {
            void* t = a[j];
            a[j] = a[j - gap];
            a[j - gap] = t;
          }
        }
      }
      if (depth == 0) return;
      depth--;
      lo = stack[depth].lo;
      hi = stack[depth].hi;
      continue;
    }
    // The check is asked for big ranges alone to keep it cheap. Stopping leaves every pointer in
    // the array but in a partly sorted order.
    if (n > 5000 && abortCheck && abortCheck()) return;
    auto swap = [a](int32_t x, int32_t y) {
      void* t = a[x];
      a[x] = a[y];
      a[y] = t;
    };
    // Median of three: a[lo] <= a[lo + 1] <= a[hi]; a[lo + 1] is the pivot.
    swap(lo, lo + (n + 1) / 2);
    // These three tests also set up the stops for the scans below: a[hi] is not below the pivot
    // and a[lo + 1] is the pivot itself, so neither scan needs a bounds test.
    if (compare(a[lo], a[hi]) > 0) swap(lo, hi);
    if (compare(a[lo + 1], a[hi]) > 0) swap(lo + 1, hi);
    if (compare(a[lo], a[lo + 1]) > 0) swap(lo, lo + 1);
    void* pivot = a[lo + 1];
    int32_t i = lo + 2, j = hi;
    // Both scans halt on items equal to the pivot and swap them, which keeps the split balanced
    // when there are many duplicates.
    for (;;) {
      while (compare(a[i], pivot) < 0) i++;
      while (compare(a[j], pivot) > 0) j--;
      if (j < i) break;
      swap(i, j);
      i++;
      j--;
      if (j < i) break;
    }
    // Here a[j] is the last item not above the pivot, so this swap puts the pivot in its final
    // place and j can be left out of both parts.
    swap(lo + 1, j);
    // Push the larger part, go on with the smaller one.
    int32_t leftN = j - lo, rightN = hi - j;
    if (leftN > rightN) {
      stack[depth++] = Range{lo, j - 1};
      lo = j + 1;
    } else {
      stack[depth++] = Range{j + 1, hi};
      hi = j - 1;
    }
  }
}

}  // namespace

void SortPointers(void** items, int32_t n, PointerCompare compare, SortAbortCheck abortCheck) {
  if (!items || n < 2) return;
  SortPointerRange(items, n, compare, abortCheck);
}

void SortPointersWith(void** items, int32_t n, PointerCompareWith compare, void* context,
                      SortAbortCheck abortCheck) {
  if (!items || n < 2) return;
  // The lambda carries the context along, so both public forms share one sorting routine.
  SortPointerRange(
      items, n, [compare, context](const void* x, const void* y) { return compare(x, y, context); },
      abortCheck);
}

void SortRecords(void* base, int32_t recordSize, int32_t n, PointerCompare compare) {
  if (!base || n < 2 || recordSize <= 0) return;
  size_t bytes = size_t(recordSize) * size_t(n);
  // One block holds the pointer table and, behind it, a copy of all records. The pointers are
  // sorted and the records then written back in that order.
  uint8_t* block = static_cast<uint8_t*>(Allocate(sizeof(void*) * size_t(n) + bytes));
  void** pointers = reinterpret_cast<void**>(block);
  uint8_t* copy = block + sizeof(void*) * size_t(n);
  // Because the sort reads from this copy, writing back over base cannot destroy a record that is
  // still needed.
  std::memcpy(copy, base, bytes);
  for (int32_t i = 0; i < n; i++) pointers[i] = copy + size_t(i) * size_t(recordSize);
  SortPointers(pointers, n, compare, nullptr);
  uint8_t* out = static_cast<uint8_t*>(base);
  for (int32_t i = 0; i < n; i++)
    std::memcpy(out + size_t(i) * size_t(recordSize), pointers[i], size_t(recordSize));
  FreeBlock(block);
}

// ---------------------------------------------------------------------------
// StringList

static char* CopyText(const char* s) { return CopyBytes(s ? s : "", SafeLength(s)); }

StringList::StringList() : items(nullptr), count(0), capacity(0) {}

StringList::StringList(const StringList& other) : items(nullptr), count(0), capacity(0) {
  *this = other;
}

StringList::StringList(const char* const* texts, int32_t n) : items(nullptr), count(0), capacity(0) {
  if (n <= 0) return;
  // Sized for exactly n entries. Each text is copied, and a null entry becomes "".
  items = static_cast<char**>(Allocate(sizeof(char*) * size_t(n)));
  capacity = n;
  for (int32_t i = 0; i < n; i++) items[i] = CopyText(texts[i]);
  count = n;
}

StringList::~StringList() { Destroy(); }

StringList& StringList::operator=(const StringList& other) {
  // Needed because Empty would free the very texts that are to be copied.
  if (this == &other) return *this;
  Empty();
  // An array that is already large enough is reused.
  if (capacity < other.count) {
    items = static_cast<char**>(Reallocate(items, sizeof(char*) * size_t(other.count)));
    capacity = other.count;
  }
  for (int32_t i = 0; i < other.count; i++) items[i] = CopyText(other.items[i]);
  count = other.count;
  return *this;
}

static void GrowList(StringList& list) {
  if (list.count >= list.capacity) {
    // Capacity goes 0, 4, 12, 28 and so on, so a run of Add calls seldom reallocates.
    int32_t grown = (list.capacity + 2) * 2;
    list.items = static_cast<char**>(Reallocate(list.items, sizeof(char*) * size_t(grown)));
    list.capacity = grown;
  }
}

void StringList::Add(const char* s) {
  GrowList(*this);
  // The list owns its own copy. Growing moves the pointers but not the texts, so s may be an item
  // of this same list.
  items[count++] = CopyText(s);
}

void StringList::Insert(const char* s, int32_t index) {
  // An index at or past the end appends and a negative one inserts at the front.
  if (index >= count) {
    Add(s);
    return;
  }
  if (index < 0) index = 0;
  GrowList(*this);
  std::memmove(items + index + 1, items + index, sizeof(char*) * size_t(count - index));
  items[index] = CopyText(s);
  count++;
}

void StringList::Remove(int32_t index) {
  if (index < 0 || index >= count) return;
  FreeBlock(items[index]);
  std::memmove(items + index, items + index + 1, sizeof(char*) * size_t(count - index - 1));
  count--;
}

void StringList::Replace(int32_t index, const char* s) {
  if (index < 0 || index >= count) return;
  // Copied before the old item is freed, so s may point into that item.
  char* p = CopyText(s);
  FreeBlock(items[index]);
  items[index] = p;
}

// Ignores ASCII case and returns the first match, or -1 when there is none.
int32_t StringList::Find(const char* s) const {
  for (int32_t i = 0; i < count; i++)
    if (CompareNoCase(items[i], s ? s : "") == 0) return i;
  return -1;
}

// The list must already be in CompareNoCase order, as Sort leaves it. A text that differs from an
// item in ASCII case alone counts as present and is dropped.
void StringList::InsertSortedUnique(const char* s) {
  const char* t = s ? s : "";
  int32_t lo = 0, hi = count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = CompareNoCase(items[mid], t);
    if (c == 0) return;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The search ends with lo at the first item greater than t. For "A", "C" and a new "b", hi falls
  // to 1, lo rises to 1, and "b" goes between them.
  Insert(t, lo);
}

static int CompareListItems(const void* a, const void* b) {
  return CompareNoCase(static_cast<const char*>(a), static_cast<const char*>(b));
}

void StringList::Sort() { SortPointers(reinterpret_cast<void**>(items), count, CompareListItems); }

void StringList::Empty() {
  // Frees the texts but keeps the pointer array for refilling; Destroy gives up both.
  for (int32_t i = 0; i < count; i++) FreeBlock(items[i]);
  count = 0;
}

void StringList::Compact() {
  // Up to 32 spare slots are tolerated, so small lists are not reallocated for little gain.
  if (capacity > count + 32) {
    items = static_cast<char**>(Reallocate(items, sizeof(char*) * size_t(count)));
    capacity = count;
  }
}

void StringList::Destroy() {
  Empty();
  FreeAndClear(items);
  capacity = 0;
}

// ---------------------------------------------------------------------------
// TextBuffer

void TextBuffer::Append(const char* s) {
  int32_t len = int32_t(SafeLength(s));
  // The comparison is >= and not > because the terminator needs a byte beyond used + len.
  if (!text || used + len >= capacity) {
    // The extra 8192 bytes let many short additions follow without another reallocation.
    capacity = capacity + len + 8192;
    text = static_cast<char*>(Reallocate(text, size_t(capacity)));
    if (used == 0) text[0] = 0;
  }
  // Copies the terminator too, so the buffer is a complete string after each call.
  std::memcpy(text + used, s ? s : "", size_t(len) + 1);
  used += len;
}

void TextBuffer::Release() {
  FreeAndClear(text);
  used = 0;
  capacity = 0;
}

// ---------------------------------------------------------------------------
// ChunkArena

static const uintptr_t kArenaEmpty = 16711680;

// Starts without a chunk and with top equal to limit, so the first allocation fetches one. Chunks
// have at least 98304 usable bytes.
ChunkArena workArena = {nullptr, kArenaEmpty, kArenaEmpty, 98304};

void ArenaInit(ChunkArena& arena, uint32_t minChunk) {
  // Meant for an arena that holds no chunks: any it has are forgotten here, not freed.
  // ArenaReleaseAll is the call that frees.
  arena.head = nullptr;
  arena.top = kArenaEmpty;
  arena.limit = kArenaEmpty;
  arena.minChunk = minChunk;
}

// Hands out memory from the high end of the newest chunk downwards. Single pieces cannot be given
// back; all of them stay valid until ArenaReleaseAll.
void* ArenaAllocate(ChunkArena& arena, uint32_t size) {
  // Sizes round up to a multiple of 8, so 13 takes 16. Zero is raised to 8 below, which gives such
  // a request an address of its own.
  uintptr_t need = (uintptr_t(size) + 7) & ~uintptr_t(7);
  if (need == 0) need = 8;
  // The test of top against need comes first so that the unsigned subtraction cannot wrap.
  if (!arena.head || arena.top < need || arena.top - need < arena.limit) {
    // A request above the minimum gets a chunk of its own size. Whatever was left in the previous
    // chunk stays unused.
    uintptr_t payload = need > arena.minChunk ? need : arena.minChunk;
    payload = (payload + 7) & ~uintptr_t(7);
    uint8_t* block = static_cast<uint8_t*>(Allocate(sizeof(ArenaChunk) + payload));
    ArenaChunk* chunk = reinterpret_cast<ArenaChunk*>(block);
    chunk->previous = arena.head;
    arena.head = chunk;
    arena.limit = reinterpret_cast<uintptr_t>(block + sizeof(ArenaChunk));
    arena.top = arena.limit + payload - need;
  } else {
    arena.top -= need;
  }
  return reinterpret_cast<void*>(arena.top);
}

void ArenaReleaseAll(ChunkArena& arena) {
  ArenaChunk* c = arena.head;
  while (c) {
    // Read before the free, since the link lives inside the block. Every pointer handed out by the
    // arena is invalid afterwards, but minChunk is kept and the arena can be used again.
    ArenaChunk* previous = c->previous;
    FreeBlock(c);
    c = previous;
  }
  arena.head = nullptr;
  arena.top = kArenaEmpty;
  arena.limit = kArenaEmpty;
}

// ---------------------------------------------------------------------------
// Rectangles

void RectGrow(MapRect& r, int32_t x, int32_t y) {
  if (x < r.minX) r.minX = x;
  if (y < r.minY) r.minY = y;
  // The maximum is exclusive: a point at x = 5 pushes maxX to 6.
  if (x >= r.maxX) r.maxX = x + 1;
  if (y >= r.maxY) r.maxY = y + 1;
}

void RectUnion(MapRect& r, const MapRect& o) {
  if (o.minX < r.minX) r.minX = o.minX;
  if (o.minY < r.minY) r.minY = o.minY;
  if (o.maxX > r.maxX) r.maxX = o.maxX;
  if (o.maxY > r.maxY) r.maxY = o.maxY;
}

bool RectsOverlap(const MapRect& a, const MapRect& b) {
  // Touching counts as overlapping: spans 0 to 10 and 10 to 20 pass the test although the maxima
  // are exclusive.
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// ---------------------------------------------------------------------------
// Numbers and text

int32_t IntHypot(int32_t dx, int32_t dy) {
  // Magnitudes are unsigned so that INT32_MIN becomes 2147483648 without overflow.
  uint32_t ax = dx < 0 ? 0u - uint32_t(dx) : uint32_t(dx);
  uint32_t ay = dy < 0 ? 0u - uint32_t(dy) : uint32_t(dy);
  uint32_t a = ax > ay ? ax : ay;
  uint32_t b = ax > ay ? ay : ax;
  // A vector along an axis has an exact length. This also takes the zero vector out before the
  // division by a.
  if (b == 0) return a > 0x7fffffffu ? 0x7fffffff : int32_t(a);
  int k = 0;
  // Halving both until the larger fits 15 bits keeps a * a + b * b within 32 bits. The lost low
  // bits make long results approximate.
  while (a > 32767) {
    a >>= 1;
    b >>= 1;
    k++;
  }
  uint32_t s = a * a + b * b;
  // First step of Newton's square root, started from the longer side. For 3 and 4, s is 25 and x
  // becomes (4 + 6 + 1) / 2 = 5; the next step gives 5 again, which ends the loop.
  uint32_t x = (a + s / a + 1) / 2;
  for (;;) {
    uint32_t next = (x + s / x + 1) / 2;
    bool settled = next >= x;
    x = next;
    if (settled) break;
  }
  // x is the first value of the iteration that did not fall below its predecessor.
  uint64_t r = k >= 32 ? 0 : uint64_t(x) << k;
  // The true length can exceed the range, about 3037000500 when both sides are INT32_MAX, so it is
  // capped.
  return r > 0x7fffffff ? 0x7fffffff : int32_t(r);
}

// Capitals and small letters lie 32 apart in the ASCII range and in the accented range alike, so
// TitleCaseWords can lower a capital by adding 32.
static inline bool IsCapital(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222); }
static inline bool IsSmallLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 254); }
static inline bool IsCompassLetter(uint8_t c) { return c == 'N' || c == 'E' || c == 'S' || c == 'W'; }

// Rewrites all-capital words in place, one run of capitals at a time. The length does not change.
void TitleCaseWords(char* text) {
  if (!text) return;
  uint8_t* s = reinterpret_cast<uint8_t*>(text);
  uint8_t* p = s;
  while (*p) {
    uint8_t* start = p;
    while (IsCapital(*p)) p++;
    // A small letter right after the run, or at its start, means the word already has mixed case;
    // it is skipped up to the next space, so "McDONALD" stays as it is.
    if (IsSmallLetter(*p)) {
      while (*p > 32) p++;
      continue;
    }
    ptrdiff_t run = p - start;
    if (run == 0) {
      p++;
    } else if (run == 1) {
      // Makes "JOE'S" into "Joe's"; other single letters keep their capital.
      if (start > s && start[-1] == '\'') start[0] += 32;
    } else if (run == 2) {
      // "US" and pairs of compass letters such as "NE" stay in capitals.
      bool us = start[0] == 'U' && start[1] == 'S';
      bool compass = IsCompassLetter(start[0]) && IsCompassLetter(start[1]);
      if (!us && !compass) {
        // After a digit both letters are lowered, "42ND" to "42nd"; elsewhere just the second is,
        // "ST" to "St".
        if (start > s && start[-1] >= '0' && start[-1] <= '9') {
          start[0] += 32;
          start[1] += 32;
        } else {
          start[1] += 32;
        }
      }
    } else {
      for (uint8_t* q = start + 1; q < p; q++) *q += 32;
    }
  }
}

void TitleCaseWords(MapString& s) {
  if (!s.IsEmpty()) TitleCaseWords(s.text);
}

// Fields are counted from 0 and parted by bars; the result points into text and is not terminated
// at the bar. In "a||c" field 1 has length 0 and field 2 is "c".
const char* FieldSpan(const char* text, int32_t n, int32_t* length) {
  const char* p = text ? text : "";
  for (int32_t i = 0; i < n; i++) {
    const char* bar = std::strchr(p, '|');
    if (!bar) {
      p += std::strlen(p);
      // A missing field looks the same as an empty one: length 0, pointing at the terminator.
      // SkipToField returns null for it instead.
      if (length) *length = 0;
      return p;
    }
    p = bar + 1;
  }
  const char* e = p;
  while (*e && *e != '|') e++;
  if (length) *length = int32_t(e - p);
  return p;
}

MapString FieldOf(const char* text, int32_t n) {
  int32_t len = 0;
  const char* p = FieldSpan(text, n, &len);
  MapString r;
  r.Assign(p, len);
  return r;
}

void FieldOf(const char* text, int32_t n, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  int32_t len = 0;
  const char* p = FieldSpan(text, n, &len);
  // A field too long for the buffer is cut, leaving a byte for the terminator.
  if (len > size - 1) len = size - 1;
  std::memcpy(buffer, p, size_t(len));
  buffer[len] = 0;
}

const char* SkipToField(const char* text, int32_t n) {
  if (!text) return nullptr;
  if (n < 1) return text;
  const char* p = text;
  for (int32_t i = 0; i < n; i++) {
    p = std::strchr(p, '|');
    if (!p) return nullptr;
    p++;
  }
  // The text from here runs on through the following fields; it does not stop at the next bar.
  return p;
}

void TrimSpaces(char* text) {
  if (!text) return;
  // The tail is trimmed first so len is already right for the move. A text of spaces alone becomes
  // empty there and has no lead left.
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == ' ') text[--len] = 0;
  size_t lead = 0;
  while (text[lead] == ' ') lead++;
  if (lead) std::memmove(text, text + lead, len - lead + 1);
}

void TrimSpaces(MapString& s) {
  if (!s.IsEmpty()) TrimSpaces(s.text);
}

void PadWithZeros(MapString& s, int32_t width) {
  int32_t len = s.Length();
  if (len >= width) return;
  char* p = static_cast<char*>(Allocate(size_t(width - len) + 1));
  std::memset(p, '0', size_t(width - len));
  p[width - len] = 0;
  s.InsertText(0, p);
  FreeBlock(p);
}

void InsertDecimalPoint(MapString& s, int32_t n) {
  if (n < 0) return;
  // Guarantees n digits behind the point, not one before it: "123" with n = 2 gives "1.23", but
  // "5" gives ".05". Callers wanting a leading zero pad to n + 1 first.
  PadWithZeros(s, n);
  s.InsertText(s.Length() - n, ".");
}

int32_t CountDigits(const char* text) {
  int32_t n = 0;
  if (text)
    while (text[n] >= '0' && text[n] <= '9') n++;
  return n;
}

// Stops at the first character that is not a digit, so leading spaces or a sign give 0. Values
// past 32 bits wrap around.
uint32_t ParseUnsigned(const char* text) {
  uint32_t v = 0;
  if (text)
    for (const char* p = text; *p >= '0' && *p <= '9'; p++) v = v * 10 + uint32_t(*p - '0');
  return v;
}

// Walks a text number by number, skipping whatever lies between, signs included. From "12,7" it
// gives 12 with ',' and then 7 with 0; the third call returns false.
bool NextNumber(const char** cursor, uint32_t* value, char* following) {
  const char* p = *cursor;
  while (*p && !(*p >= '0' && *p <= '9')) p++;
  if (!*p) {
    *cursor = p;
    return false;
  }
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
  if (value) *value = v;
  if (following) *following = *p;
  // The character behind the number is consumed too, except the terminator, so the cursor cannot
  // run past the end.
  if (*p) p++;
  *cursor = p;
  return true;
}

// Reads a fixed-point number scaled by 10 to the power of decimals: with 2 decimals "2" gives 200
// and "1.2345" gives 123. Null gives 0. Malformed text gives -1, which is also the result of
// "-0.01".
int32_t ParseDecimal(const char* text, int32_t decimals) {
  if (!text) return 0;
  int64_t value = 0;
  bool negative = false, point = false, nonZero = false;
  int32_t after = 0;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (c != '0') nonZero = true;
      if (point) {
        if (after >= decimals) continue;
        after++;
      }
      // Once past this bound further digits are ignored. That keeps the 64-bit value from
      // overflowing, and the result is far enough out to be clamped at the end anyway.
      if (value < 100000000000LL) value = value * 10 + (c - '0');
    } else if (c == '-') {
      // A minus may follow spaces, zeros or the point, but not a nonzero digit or another minus.
      if (negative || nonZero) return -1;
      negative = true;
    } else if (c == '.') {
      if (point) return -1;
      point = true;
    } else if (c != ' ') {
      return -1;
    }
  }
  // Supplies the decimals the text did not give.
  for (; after < decimals; after++)
    if (value < 100000000000LL) value *= 10;
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return int32_t(value);
}

bool CharInSet(char c, const char* set) {
  if (!set) return false;
  for (; *set; set++)
    if (*set == c) return true;
  return false;
}

void ReplaceChar(char* text, char from, char to) {
  if (!text || from == 0) return;
  for (; *text; text++)
    if (*text == from) *text = to;
}

void RemoveChar(char* text, char c) {
  if (!text || c == 0) return;
  char* out = text;
  // The write position never gets ahead of the read position, so the text can be packed in place.
  for (const char* p = text; *p; p++)
    if (*p != c) *out++ = *p;
  *out = 0;
}

void DropFirstChar(char* text) {
  // The old length counts exactly the remaining characters plus the terminator.
  if (text && *text) std::memmove(text, text + 1, std::strlen(text));
}

void DropLastChar(char* text) {
  if (!text) return;
  size_t len = std::strlen(text);
  if (len) text[len - 1] = 0;
}

void ReplaceChar(MapString& s, char from, char to) {
  // Writing a zero would cut the string short, so it is refused here.
  if (!s.IsEmpty() && to != 0) ReplaceChar(s.text, from, to);
}
void RemoveChar(MapString& s, char c) {
  if (!s.IsEmpty()) RemoveChar(s.text, c);
}
void DropFirstChar(MapString& s) {
  if (!s.IsEmpty()) DropFirstChar(s.text);
}
void DropLastChar(MapString& s) {
  if (!s.IsEmpty()) DropLastChar(s.text);
}

void BoundedCopy(char* dst, const char* src, int32_t size) {
  if (!dst || size <= 0) return;
  size_t len = SafeLength(src);
  // A null source has length 0 and takes this branch, so the cutting copy below has a real source.
  if (len + 1 <= size_t(size)) {
    std::memcpy(dst, src ? src : "", len + 1);
  } else {
    std::memcpy(dst, src, size_t(size) - 1);
    dst[size - 1] = 0;
  }
}

void SwapBlocks(void* a, void* b, int32_t n) {
  // The size limit is that of the stack buffer below.
  if (n > 512) Fatal(3622);
  if (n <= 0 || a == b) return;
  uint8_t t[512];
  std::memcpy(t, a, size_t(n));
  std::memmove(a, b, size_t(n));
  std::memcpy(b, t, size_t(n));
}

// Accepts the bounds in either order and includes both: 5 lies within 9 and 2.
bool Within(int32_t a, int32_t b, int32_t c) {
  return (a <= b && b <= c) || (c <= b && b <= a);
}

MapString DistanceText(int32_t dx, int32_t dy, bool metric) {
  int64_t d = IntHypot(dx, dy);
  // Gives hundredths of a kilometre or mile from metres. Miles are rounded: 1609 gives 161704 /
  // 1609 = 100, shown as "1.00 mi". Kilometres are cut: 1234 gives "1.23 km".
  int64_t v = metric ? d / 10 : (100 * d + 804) / 1609;
  MapString s(static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v));
  // Three digits ensure one before the point, so 50 metres reads "0.05 km" and not ".05 km".
  PadWithZeros(s, 3);
  InsertDecimalPoint(s, 2);
  s.Append(metric ? " km" : " mi");
  return s;
}

// One coordinate in millionths of a degree, as text.
static void AppendDegrees(MapString& s, int64_t v, bool decimal) {
  // The value must not be negative; LatLonText passes magnitudes and writes the hemisphere letter
  // itself. Here 5250000 becomes "005.250000".
  if (decimal) {
    MapString whole(static_cast<int32_t>(v / 1000000));
    PadWithZeros(whole, 3);
    MapString fraction(static_cast<int32_t>(v % 1000000));
    PadWithZeros(fraction, 6);
    s.Append(whole);
    s.AppendChar('.');
    s.Append(fraction);
  } else {
    // The last digit is a thousandth of a minute, about 16.7 millionths of a degree, so 8 rounds
    // by roughly half. Adding it before the split lets the carry reach minutes and degrees.
    // 45500000 becomes "45.30.000".
    int64_t w = v + 8;
    MapString degrees(static_cast<int32_t>(w / 1000000));
    int64_t minutes = (w % 1000000) * 60;  // millionths of a minute
    MapString whole(static_cast<int32_t>(minutes / 1000000));
    PadWithZeros(whole, 2);
    MapString fraction(static_cast<int32_t>((minutes % 1000000) / 1000));
    PadWithZeros(fraction, 3);
    s.Append(degrees);
    s.AppendChar('.');
    s.Append(whole);
    s.AppendChar('.');
    s.Append(fraction);
  }
}

MapString LatLonText(int32_t x, int32_t y, bool decimal) {
  // One unit of y is 9 millionths of a degree, so 5000000 reads "N045.000000".
  int64_t lat = int64_t(y) * 9;
  if (lat < 0) lat = -lat;
  int64_t ax = x < 0 ? -int64_t(x) : int64_t(x);
  // One unit of x is 11.7486656 millionths of a degree, and the added half rounds the result:
  // 1000000 gives 11748666. The product of the largest 32-bit magnitude still fits in 64 bits.
  int64_t lon = (ax * 1174866560LL + 50000000LL) / 100000000LL;
  MapString s(y < 0 ? "S" : "N");
  AppendDegrees(s, lat, decimal);
  s.Append(x < 0 ? " W" : " E");
  AppendDegrees(s, lon, decimal);
  return s;
}

// ---------------------------------------------------------------------------
// Geometry

static int32_t Clamp32(int64_t v) {
  // Out-of-range results stop at the nearest limit instead of wrapping.
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

static void AddScaled64(MapPoint& p, MapPoint v, int64_t num, int64_t den) {
  // With a zero denominator the point stays where it is.
  if (den == 0) return;
  p.x = Clamp32(p.x + (v.x * num + den / 2) / den);
  p.y = Clamp32(p.y + (v.y * num + den / 2) / den);
}

void AddScaled(MapPoint& p, MapPoint v, int32_t num, int32_t den) { AddScaled64(p, v, num, den); }

void SetLength(MapPoint& v, int32_t len) {
  int64_t n = IntHypot(v.x, v.y);
  // A zero vector has no direction, so it is left unchanged.
  if (n == 0) return;
  auto scale = [n, len](int32_t c) {
    int64_t m = int64_t(c) * len;
    // The half takes the sign of the product, so opposite vectors scale to opposite results. (3,
    // 4) set to length 10 has n = 5 and gives 32 / 5 = 6 and 42 / 5 = 8.
    int64_t h = m < 0 ? -(n / 2) : n / 2;
    return Clamp32((m + h) / n);
  };
  v.x = scale(v.x);
  v.y = scale(v.y);
}

void RotateVector(MapPoint& v, int32_t c, int32_t s) {
  // Both parts are saved first because v.x is overwritten before v.y is worked out.
  int64_t x = v.x, y = v.y;
  // The cosine c and sine s are scaled by 16384, and 8192 rounds the shift. (100, 0) with c = 0
  // and s = 16384 turns into (0, 100).
  v.x = Clamp32((x * c - y * s + 8192) >> 14);
  v.y = Clamp32((x * s + y * c + 8192) >> 14);
}

void RotateVectorDegrees(MapPoint& v, int32_t degrees) {
  double r = double(degrees % 360) * 0.017453292;
  int32_t c = int32_t(std::lround(std::cos(r) * 16384.0));
  int32_t s = int32_t(std::lround(std::sin(r) * 16384.0));
  RotateVector(v, c, s);
}

int32_t NearestOnSegment(MapPoint a, MapPoint b, MapPoint p, MapPoint* q) {
  MapPoint d = VectorDiff(b, a);
  MapPoint r;
  // The foot of the perpendicular lies at or beyond b. A segment of zero length also ends here,
  // which keeps the division by n below from meeting zero.
  if (Dot(d, VectorDiff(p, b)) >= 0) {
    r = b;
  } else {
    int64_t t = Dot(d, VectorDiff(p, a));
    if (t > 0) {
      int64_t n = IntHypot(d.x, d.y);
      // The distance of the foot from a, along the segment. For a (0, 0), b (10, 0) and p (4, 3),
      // t is 40, n is 10 and u is 4, so the nearest point is (4, 0) and the result 3.
      int64_t u = (t + n / 2) / n;
      r = a;
      AddScaled64(r, d, u, n);
    } else {
      r = a;
    }
  }
  if (q) *q = r;
  MapPoint e = VectorDiff(p, r);
  return IntHypot(e.x, e.y);
}

bool LeftOrOn(MapPoint a, MapPoint b, MapPoint c) {
  // Compares the two halves of a cross product, with y counted upwards for "left"; points on the
  // line pass. The differences are formed in 32 bits, so the points must lie close enough for them
  // to fit.
  return int64_t(b.y - a.y) * (c.x - a.x) <= int64_t(c.y - a.y) * (b.x - a.x);
}

void WidenPoints16(const int16_t* xy, int32_t n, MapPoint* out) {
  // The input holds x and y in turn, 2 * n values, and out needs room for n points.
  for (int32_t i = 0; i < n; i++) out[i] = MapPoint{xy[2 * i], xy[2 * i + 1]};
}

void WidenPoints8(const int8_t* xy, int32_t n, MapPoint* out) {
  for (int32_t i = 0; i < n; i++) out[i] = MapPoint{xy[2 * i], xy[2 * i + 1]};
}

// ---------------------------------------------------------------------------
// Time

int64_t Now() { return platform::LocalSeconds(); }

// Whole days since 1970-01-01 in local time, as Now counts local seconds.
int32_t Today() { return int32_t(Now() / 86400); }

MapString DateText(int64_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  int64_t z = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last and
  // does not disturb the month arithmetic.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  // Day within a 400-year cycle of 146097 days, from 0 to 146096; the next line takes out the leap
  // days to get the year in the cycle.
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, each five months have 153 days, which gives the month without a table. For
  // 1970-01-01 doy is 306, mp is 10 and the day is 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the March year before them.
  if (month <= 2) year++;
  MapString s(static_cast<int32_t>(month));
  s.AppendChar('/');
  s.AppendNumber(int32_t(day));
  s.AppendChar('/');
  // The second remainder keeps the two digits positive for years below zero. The month and day are
  // not padded, so time 0 reads "1/1/70".
  int32_t yy = int32_t(((year % 100) + 100) % 100);
  MapString y2(yy);
  PadWithZeros(y2, 2);
  s.Append(y2);
  return s;
}
