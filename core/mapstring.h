// Shared foundation types of Quillmere: the byte string with its shared empty
// value, the string list, the pointer sort, the name comparison, the text
// buffer, the work arena, map rectangles and points, byte order, and the small
// text, number and geometry helpers every module uses.
//
// All text is single-byte (Latin-1). Every allocation goes through the guarded
// allocator (core/fatal.h), which never returns null.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// MapString: one pointer, never null. Either an owned exact-size buffer or the
// process-wide empty sentinel. Copies always duplicate the text; emptiness is
// tested by the first byte (an assignment of an empty text owns a 1-byte buffer).
struct MapString {
  char* text;

  MapString();                          // the sentinel
  MapString(const char* s);             // empty text gives the sentinel
  MapString(const MapString& other);    // empty source gives the sentinel
  MapString(MapString&& other) noexcept;  // takes the buffer; other becomes the sentinel
  explicit MapString(const char16_t* wide);  // wide-to-multibyte conversion
  explicit MapString(int32_t number);   // signed decimal text
  ~MapString();

  MapString& operator=(const MapString& other);  // always a fresh exact-size copy
  MapString& operator=(MapString&& other) noexcept;
  MapString& operator=(const char* s);
  MapString& operator+=(const char* s) { Append(s); return *this; }
  MapString& operator+=(const MapString& s) { Append(s.text); return *this; }
  MapString& operator+=(char c) { AppendChar(c); return *this; }

  const char* c_str() const { return text; }
  int32_t Length() const;
  bool IsEmpty() const { return text[0] == 0; }
  bool IsSentinel() const;              // points at the shared empty text
  char operator[](int32_t i) const { return text[i]; }

  void Assign(const char* s);
  void Assign(const char16_t* wide);
  void AssignNumber(int32_t number);
  void Assign(const char* s, int32_t length);  // exactly length bytes; 0 gives the sentinel
  void Append(const char* s);
  void Append(const MapString& s) { Append(s.text); }
  void AppendNumber(int32_t number);
  void AppendChar(char c);
  void AppendSpace() { AppendChar(' '); }
  void AppendBar() { AppendChar('|'); }
  void AppendWord(const char* s);       // one space, then the text (also when empty)
  void InsertChar(int32_t index, char c);   // only 0 <= index <= length
  void InsertText(int32_t index, const char* s);  // index clamped to 0..length
  void DeleteRange(int32_t start, int32_t count); // clamped; nothing when empty
  MapString Left(int32_t n) const;
  void ReplacePercentS(const char* s);  // first "%s" only
  bool ReplaceFirst(const char* find, const char* replacement);
  bool ReplaceFirst(const char* find, int32_t number);
  bool Equals(const char* s) const;     // byte-exact
  void Clear();                         // free and back to the sentinel
};

MapString operator+(const MapString& a, const MapString& b);
MapString operator+(const MapString& a, const char* b);
MapString operator+(const char* a, const MapString& b);

// MapWString: UTF-16 text with its own empty sentinel; only for platform calls.
struct MapWString {
  char16_t* text;

  MapWString();
  MapWString(const char* s);            // multibyte-to-wide: length + 1 wide chars
  MapWString(const MapString& s) : MapWString(s.text) {}
  MapWString(const MapWString& other);
  MapWString(MapWString&& other) noexcept;
  ~MapWString();
  MapWString& operator=(const MapWString& other);
  MapWString& operator=(MapWString&& other) noexcept;
  MapWString& operator=(const char* s);

  int32_t Length() const;
  bool IsEmpty() const { return text[0] == 0; }
  void Clear();
};

// The platform's conversions (Latin-1 here): wide characters above 255 become '?'.
int32_t WideLength(const char16_t* wide);

// ---------------------------------------------------------------------------
// StringList: items (owned exact-size copies; null when never grown), count, capacity.
struct StringList {
  char** items;
  int32_t count;
  int32_t capacity;

  StringList();
  StringList(const StringList& other);
  StringList(const char* const* texts, int32_t n);
  ~StringList();
  StringList& operator=(const StringList& other);

  const char* operator[](int32_t i) const { return items[i]; }
  void Add(const char* s);
  void Insert(const char* s, int32_t index);   // index >= count appends
  void Remove(int32_t index);                  // ignored when index >= count
  void Replace(int32_t index, const char* s);  // ignored when index >= count
  int32_t Find(const char* s) const;           // case-insensitive; -1 when absent
  void InsertSortedUnique(const char* s);      // case-insensitive order
  void Sort();
  void Empty();                                // count 0, capacity kept
  void Compact();                              // shrink when capacity > count + 32
  void Destroy();                              // strings and array freed, capacity 0
};

// ---------------------------------------------------------------------------
// Sorting. compare(a, b) gets two elements of the array (the pointers
// themselves) and returns negative, zero or positive. The abort check, when
// given, is called for ranges above 5000 elements; non-zero abandons the sort.
typedef int (*PointerCompare)(const void* a, const void* b);
typedef int (*SortAbortCheck)();
void SortPointers(void** items, int32_t n, PointerCompare compare, SortAbortCheck abortCheck = nullptr);

// The same with a context pointer handed to every comparison.
typedef int (*PointerCompareWith)(const void* a, const void* b, void* context);
void SortPointersWith(void** items, int32_t n, PointerCompareWith compare, void* context,
                      SortAbortCheck abortCheck = nullptr);

// Sorts n records of recordSize bytes; compare gets pointers to two records.
void SortRecords(void* base, int32_t recordSize, int32_t n, PointerCompare compare);

// Name comparison ignoring case and accents; "|" ends a name. -1, 0 or 1.
int CompareNames(const char* a, const char* b);
uint8_t FoldAccent(uint8_t c);
// Plain case-insensitive comparison (ASCII letters) used by StringList.
int CompareNoCase(const char* a, const char* b);

// ---------------------------------------------------------------------------
// TextBuffer: a growable text held by the caller (export files).
struct TextBuffer {
  char* text;        // null until the first append
  int32_t used;      // bytes, excluding the NUL
  int32_t capacity;  // bytes

  void Append(const char* s);
  void Append(const MapString& s) { Append(s.text); }
  void Release();    // frees the text, all fields 0
};

// ---------------------------------------------------------------------------
// ChunkArena: bump allocator growing downwards inside heap chunks.
struct ArenaChunk {
  ArenaChunk* previous;
  // payload follows
};

struct ChunkArena {
  ArenaChunk* head;
  uintptr_t top;      // address of the last allocation
  uintptr_t limit;    // lowest usable address of the current chunk
  uint32_t minChunk;  // minimum chunk payload
};

// Sizes are rounded up to a multiple of 8 so that every block is aligned.
void* ArenaAllocate(ChunkArena& arena, uint32_t size);
void ArenaReleaseAll(ChunkArena& arena);
void ArenaInit(ChunkArena& arena, uint32_t minChunk);

// The program's one arena (minChunk 98,304), shared by route search and area drawing.
extern ChunkArena workArena;

// ---------------------------------------------------------------------------
// Map rectangles and points (map units).
struct MapRect {
  int32_t minX, minY, maxX, maxY;
};

struct MapPoint {
  int32_t x, y;
};

void RectGrow(MapRect& r, int32_t x, int32_t y);     // half-open growth
void RectUnion(MapRect& r, const MapRect& other);
bool RectsOverlap(const MapRect& a, const MapRect& b);  // edges inclusive

// ---------------------------------------------------------------------------
// Byte order on unaligned pointers. Map files are big-endian; the program's own
// files little-endian.
inline uint16_t GetBE16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t GetBE24(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
}
inline uint32_t GetBE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
inline uint16_t GetLE16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t GetLE24(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
}
inline uint32_t GetLE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline void PutBE16(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v >> 8); b[1] = uint8_t(v);
}
inline void PutBE24(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v >> 16); b[1] = uint8_t(v >> 8); b[2] = uint8_t(v);
}
inline void PutBE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v >> 24); b[1] = uint8_t(v >> 16); b[2] = uint8_t(v >> 8); b[3] = uint8_t(v);
}
inline void PutLE16(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v); b[1] = uint8_t(v >> 8);
}
inline void PutLE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v); b[1] = uint8_t(v >> 8); b[2] = uint8_t(v >> 16); b[3] = uint8_t(v >> 24);
}

// ---------------------------------------------------------------------------
// Text and number helpers.
int32_t IntHypot(int32_t dx, int32_t dy);
void TitleCaseWords(char* text);
void TitleCaseWords(MapString& s);

// Fields separated by "|", counted from 0; a missing field is empty.
const char* FieldSpan(const char* text, int32_t n, int32_t* length);  // start and length
MapString FieldOf(const char* text, int32_t n);
void FieldOf(const char* text, int32_t n, char* buffer, int32_t size);  // at most size - 1 chars
// Pointer just after the n-th "|" (n >= 1); the text for n < 1; null when too few.
const char* SkipToField(const char* text, int32_t n);

void TrimSpaces(char* text);              // trailing, then leading spaces
void TrimSpaces(MapString& s);
void PadWithZeros(MapString& s, int32_t width);
void InsertDecimalPoint(MapString& s, int32_t n);
int32_t CountDigits(const char* text);
uint32_t ParseUnsigned(const char* text);
// Skips non-digits (false at the end of the text), parses the digits, gives the
// value and the character after them, and moves *cursor past that character
// unless it is the NUL.
bool NextNumber(const char** cursor, uint32_t* value, char* following);
// Digits, at most one "-" before any non-zero digit, at most one ".", spaces;
// anything else gives -1. Scaled to exactly `decimals` digits after the point.
int32_t ParseDecimal(const char* text, int32_t decimals);
bool CharInSet(char c, const char* set);
void ReplaceChar(char* text, char from, char to);
void RemoveChar(char* text, char c);
void DropFirstChar(char* text);
void DropLastChar(char* text);
void ReplaceChar(MapString& s, char from, char to);
void RemoveChar(MapString& s, char c);
void DropFirstChar(MapString& s);
void DropLastChar(MapString& s);
void BoundedCopy(char* dst, const char* src, int32_t size);
void SwapBlocks(void* a, void* b, int32_t n);  // n > 512 is internal error 3622
bool Within(int32_t a, int32_t b, int32_t c);  // b between a and c, inclusive, either order

// Distance text of a map vector: '1.23 km' or '0.77 mi'. The first form reads
// the "Use Metric Units" setting.
MapString DistanceText(int32_t dx, int32_t dy);
MapString DistanceText(int32_t dx, int32_t dy, bool metric);

// Position text: "N40.30.000 W074.00.000"-style (degrees and minutes) or decimal.
MapString LatLonText(int32_t x, int32_t y, bool decimal);

// ---------------------------------------------------------------------------
// Geometry on map points. Products are taken in 64 bits.
inline MapPoint VectorDiff(MapPoint a, MapPoint b) { return MapPoint{a.x - b.x, a.y - b.y}; }
void AddScaled(MapPoint& p, MapPoint v, int32_t num, int32_t den);
void SetLength(MapPoint& v, int32_t len);
inline void ScaleVector(MapPoint& v, int32_t k) { v.x *= k; v.y *= k; }
// c and s are the cosine and sine of the angle times 16384.
void RotateVector(MapPoint& v, int32_t cosQ14, int32_t sinQ14);
// Angle in whole degrees (counter-clockwise in x/y), rounded Q14 cosine and sine.
void RotateVectorDegrees(MapPoint& v, int32_t degrees);
// Nearest point q of segment a-b to p; returns IntHypot(p - q).
int32_t NearestOnSegment(MapPoint a, MapPoint b, MapPoint p, MapPoint* q);
bool LeftOrOn(MapPoint a, MapPoint b, MapPoint c);
inline int64_t Dot(MapPoint a, MapPoint b) { return int64_t(a.x) * b.x + int64_t(a.y) * b.y; }
void WidenPoints16(const int16_t* xy, int32_t n, MapPoint* out);
void WidenPoints8(const int8_t* xy, int32_t n, MapPoint* out);

// ---------------------------------------------------------------------------
// Time: local time as whole seconds since 1970-01-01 00:00 (local clock).
int64_t Now();
int32_t Today();                  // Now() / 86400
MapString DateText(int64_t seconds);  // "12/5/26": month/day/two-digit year
