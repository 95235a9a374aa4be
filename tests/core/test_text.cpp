// Text and number helpers, the text buffer and the work arena.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/mapstring.h"
#include "core_test_util.h"

// Checks the core helpers against known results: integer distance, title casing, field and number
// parsing, display text, the growing text buffer, the chunk arena, byte order and rectangles.
// Where a test uses a table, it loops over a local Case array and calls the helper once or more
// per row, so a new rule is best added as a new row. Helpers that edit text in place get a
// writable copy first. The buffer and arena tests create a HeapCounter before their first
// allocation, so its live count has to return to zero after the release.
TEST(IntHypot, KnownValues) {
  struct Case {
    int32_t dx, dy, len;
  } cases[] = {{3, 4, 5},       {0, -7, 7},           {2, 3, 4},          {1, 1, 2},
               {0, 0, 0},       {-3, -4, 5},          {100000, 100000, 141420},
               {-5, 0, 5},      {32767, 32767, 46340} /* 46339.54 rounds to nearest */, {INT32_MIN, 0, INT32_MAX}};
  // Small lengths may round up past the nearest value: (1, 1) is 1.41 and gives 2. Large ones lose
  // a little to scaling: (100000, 100000) is 141421.36 and gives 141420. The length of INT32_MIN
  // is 2^31, one more than an int32_t holds, so the result stops at INT32_MAX.
  for (const Case& c : cases) EXPECT_EQ(IntHypot(c.dx, c.dy), c.len) << c.dx << "," << c.dy;
}

TEST(IntHypot, WithinOneOfTheTrueLength) {
  // Without halving the result is the rounded or the next larger root.
  for (int32_t dx = -300; dx <= 300; dx += 7)
    for (int32_t dy = -300; dy <= 300; dy += 11) {
      double r = std::sqrt(double(dx) * dx + double(dy) * dy);
      int32_t h = IntHypot(dx, dy);
      // The two bounds accept either whole neighbour of the true root: for (-300, -300) the root
      // is 424.26, so 424 and 425 both pass. Where the root is whole, the bounds meet and the
      // result must be exact.
      EXPECT_GE(h, int32_t(std::floor(r))) << dx << "," << dy;
      EXPECT_LE(h, int32_t(std::ceil(r))) << dx << "," << dy;
    }
  // With halvings the error grows with the scale but stays relative.
  for (int32_t d : {40000, 123456, 1000000, 50000000}) {
    double r = std::sqrt(2.0) * d;
    // The tolerance is one part in ten thousand plus 4 units. For d = 40000 the root is about
    // 56569 and the result may be off by about 9.7; for 50000000 it may be off by about 7075.
    EXPECT_NEAR(IntHypot(d, d), r, r * 1e-4 + 4);
  }
}

TEST(TitleCaseWords, DisplayCasingRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"MAIN ST NW", "Main St NW"},
      {"O'NEIL'S", "O'Neil's"},
      {"1ST AVE US 1", "1st Ave US 1"},
      {"McDonald Rd", "McDonald Rd"},
      {"21ST ST SE", "21st St SE"},
      {"NE 5TH ST", "NE 5th St"},
      {"I 95", "I 95"},
      {"NX", "Nx"},
      {"\xc9""COLE RD", "\xc9""cole Rd"},  // Latin-1 capitals are made small by + 32
      {"A", "A"},
      {"", ""},
      {"MAIN-STREET", "Main-Street"},
      {"mixed CASE", "mixed Case"},
  };
  for (const Case& c : cases) {
    char buf[64];
    // The casing is done in place, so each literal is copied into a writable buffer first. The
    // rows fix the exceptions: NW, SE and NE stay capital while NX becomes Nx, the N after the
    // apostrophe in O'NEIL'S stays capital but the final S does not, and words that already hold
    // small letters are left alone.
    std::strcpy(buf, c.in);
    TitleCaseWords(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  MapString empty;
  TitleCaseWords(empty);  // the sentinel is never written
  EXPECT_TRUE(empty.IsSentinel());
}

TEST(Fields, FieldOfAndSkipToField) {
  struct Case {
    const char* text;
    int n;
    const char* field;
  } cases[] = {{"a|bb|ccc", 0, "a"}, {"a|bb|ccc", 1, "bb"}, {"a|bb|ccc", 2, "ccc"},
               {"a|bb|ccc", 3, ""},  {"a|bb|ccc", 9, ""},   {"", 0, ""},
               {"a||c", 1, ""},      {"|x", 0, ""},         {"|x", 1, "x"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(FieldOf(c.text, c.n).text, c.field) << c.text << " " << c.n;
    // Starts at -1 so that a FieldSpan that forgot to set the length would make the string
    // constructor below throw instead of passing by luck.
    int32_t len = -1;
    const char* start = FieldSpan(c.text, c.n, &len);
    EXPECT_EQ(std::string(start, size_t(len)), c.field);
  }
  char small[4];
  // The size counts the closing NUL: four bytes hold "abc" and the end mark, and the rest of the
  // field is cut.
  FieldOf("x|abcdef|y", 1, small, sizeof small);
  EXPECT_STREQ(small, "abc");
  EXPECT_STREQ(SkipToField("a|b|c", 2), "c");
  EXPECT_STREQ(SkipToField("a|b|c", 0), "a|b|c");
  EXPECT_STREQ(SkipToField("a|", 1), "");
  // A field past the last one gives null, whereas an empty last field, as in "a|", gives an empty
  // string. FieldOf above returns empty text in both situations.
  EXPECT_EQ(SkipToField("a|b", 2), nullptr);
}

TEST(TextHelpers, TrimPadAndDecimalPoint) {
  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{"  a b  ", "a b"}, {"   ", ""}, {"x", "x"}, {" \tx", "\tx"}};
  // Spaces alone are trimmed: in " \tx" the tab stops the trimming and stays.
  for (const Trim& t : trims) {
    char buf[16];
    std::strcpy(buf, t.in);
    TrimSpaces(buf);
    EXPECT_STREQ(buf, t.out);
  }
  MapString five(5);
  // Padding to one digit more than the decimals is what puts a zero before the point: "5" becomes
  // "005" and then "0.05". Without it, InsertDecimalPoint fills in just the missing decimals and
  // gives ".05", as the next case shows.
  PadWithZeros(five, 3);
  EXPECT_STREQ(five.text, "005");
  InsertDecimalPoint(five, 2);
  EXPECT_STREQ(five.text, "0.05");
  MapString bare("5");
  InsertDecimalPoint(bare, 2);
  EXPECT_STREQ(bare.text, ".05");
  MapString wide("12345");
  // Text already longer than the width is left as it is, neither cut nor padded.
  PadWithZeros(wide, 3);
  InsertDecimalPoint(wide, 2);
  EXPECT_STREQ(wide.text, "123.45");
}

TEST(TextHelpers, Digits) {
  EXPECT_EQ(CountDigits("123abc"), 3);
  EXPECT_EQ(CountDigits("abc"), 0);
  EXPECT_EQ(ParseUnsigned("4096 bytes"), 4096u);
  // Text that does not start with a digit gives 0, the same as a real zero.
  EXPECT_EQ(ParseUnsigned("x12"), 0u);
  const char* cursor = "at 12:34, then 56";
  uint32_t v;
  char after;
  // NextNumber skips to the next digit, reads the number, reports the character after it and steps
  // over that character. Here it reads 12, reports the colon and leaves the cursor on "34, then
  // 56".
  ASSERT_TRUE(NextNumber(&cursor, &v, &after));
  EXPECT_EQ(v, 12u);
  EXPECT_EQ(after, ':');
  EXPECT_STREQ(cursor, "34, then 56");
  ASSERT_TRUE(NextNumber(&cursor, &v, &after));
  EXPECT_EQ(v, 34u);
  EXPECT_EQ(after, ',');
  ASSERT_TRUE(NextNumber(&cursor, &v, &after));
  EXPECT_EQ(v, 56u);
  EXPECT_EQ(after, 0);
  EXPECT_STREQ(cursor, "");  // the cursor stays on the NUL
  EXPECT_FALSE(NextNumber(&cursor, &v, &after));
}

TEST(TextHelpers, ParseDecimal) {
  struct Case {
    const char* text;
    int decimals;
    int32_t value;
  } cases[] = {{"1-2", 0, -1},    {"-0.5", 2, -50},   {"12.5", 3, 12500}, {"12", 2, 1200},
               {"3.14159", 2, 314}, {"1 2", 0, 12},   {" 7 ", 1, 70},     {"1.2.3", 2, -1},
               {"abc", 2, -1},    {"", 2, 0},         {"0-5", 0, -5},     {"--1", 0, -1},
               {"-12.25", 1, -122}, {"+3", 0, -1}};
  // The value is scaled by ten to the power of decimals, and surplus digits are cut, not rounded:
  // "-12.25" with one decimal gives -122. Blanks are skipped even between digits, so "1 2" is 12.
  // Malformed text such as "1.2.3" or "+3" gives -1, while empty text gives 0.
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text, c.decimals), c.value) << c.text;
}

TEST(TextHelpers, CharacterEdits) {
  char buf[32];
  std::strcpy(buf, "a.b.c");
  ReplaceChar(buf, '.', '|');
  EXPECT_STREQ(buf, "a|b|c");
  RemoveChar(buf, '|');
  EXPECT_STREQ(buf, "abc");
  DropFirstChar(buf);
  EXPECT_STREQ(buf, "bc");
  DropLastChar(buf);
  EXPECT_STREQ(buf, "b");
  DropLastChar(buf);
  // The text is already empty here, so this call and the next must leave the NUL where it is.
  DropLastChar(buf);
  DropFirstChar(buf);
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(CharInSet('-', "+-*"));
  EXPECT_FALSE(CharInSet('/', "+-*"));
  MapString sentinel;
  DropLastChar(sentinel);
  RemoveChar(sentinel, 'x');
  EXPECT_TRUE(sentinel.IsSentinel());
}

TEST(TextHelpers, BoundedCopyAndSwap) {
  char dst[6];
  BoundedCopy(dst, "abc", sizeof dst);
  EXPECT_STREQ(dst, "abc");
  BoundedCopy(dst, "abcde", sizeof dst);
  EXPECT_STREQ(dst, "abcde");
  // The size includes the NUL, so five characters fit in six bytes and the remaining three are
  // dropped.
  BoundedCopy(dst, "abcdefgh", sizeof dst);
  EXPECT_STREQ(dst, "abcde");
  char a[8] = "1234567", b[8] = "abcdefg";
  SwapBlocks(a, b, 8);
  EXPECT_STREQ(a, "abcdefg");
  EXPECT_STREQ(b, "1234567");
  // With the trap in place the internal error is caught below as a ProgramEnded exception, so the
  // test run goes on.
  FatalTrap trap;
  // Larger than the 513 bytes asked for, so a swap that wrongly went ahead would still stay inside
  // both arrays.
  static char big1[600], big2[600];
  try {
    SwapBlocks(big1, big2, 513);
    FAIL() << "a block above 512 bytes must be an internal error";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, 3622);
  }
}

TEST(TextHelpers, Within) {
  // The middle argument is the one tested; the outer two are inclusive limits and may come in
  // either order.
  EXPECT_TRUE(Within(1, 2, 3));
  EXPECT_TRUE(Within(3, 2, 1));
  EXPECT_TRUE(Within(1, 1, 3));
  EXPECT_TRUE(Within(3, 3, 1));
  EXPECT_FALSE(Within(1, 4, 3));
  EXPECT_FALSE(Within(3, 0, 1));
}

TEST(TextHelpers, DistanceText) {
  struct Case {
    int32_t dx, dy;
    bool metric;
    const char* text;
  } cases[] = {{1234, 0, true, "1.23 km"},     {1234, 0, false, "0.77 mi"},
               {0, 0, true, "0.00 km"},        {0, 0, false, "0.00 mi"},
               {-600, 800, true, "1.00 km"},   {100000, 0, true, "100.00 km"},
               {1609, 0, false, "1.00 mi"},    {8, 0, false, "0.00 mi"},       {9, 0, false, "0.01 mi"}};
  // Lengths are in metres and rounded to two places. With about 1609 metres to the mile, 8 metres
  // is 0.00497 and shows 0.00, while 9 metres is 0.0056 and shows 0.01.
  for (const Case& c : cases) EXPECT_STREQ(DistanceText(c.dx, c.dy, c.metric).text, c.text);
}

TEST(TextHelpers, LatLonText) {
  struct Case {
    int32_t x, y;
    bool decimal;
    const char* text;
  } cases[] = {
      {0, 4500000, false, "N40.30.000 E0.00.000"},
      {0, 4500000, true, "N040.500000 E000.000000"},
      {85116, -4500000, false, "S40.30.000 E1.00.000"},
      {-85116, 0, true, "N000.000000 W000.999999"},
      {-85116, 1, true, "N000.000009 W000.999999"},
  };
  // At 4500000 units for 40.5 degrees, one unit north is 0.000009 degrees, as the last row shows.
  // Zero counts as north and east. The same 85116 units read as 1.00.000 in the minute form but as
  // 000.999999 in the decimal form.
  for (const Case& c : cases) EXPECT_STREQ(LatLonText(c.x, c.y, c.decimal).text, c.text);
}

TEST(TextHelpers, DateText) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "1/1/70"},           {946684800, "1/1/00"}, {951782400, "2/29/00"},
               {-86400, "12/31/69"},    {1797552000 - 1, "12/17/26"}};
  // Times before 1970 must fall on the earlier day: -86400 is 12/31/69. The last row is one second
  // before a midnight, 20805 * 86400 - 1, and still belongs to the day that is ending.
  for (const Case& c : cases) EXPECT_STREQ(DateText(c.seconds).text, c.text) << c.seconds;
  EXPECT_EQ(Today(), int32_t(Now() / 86400));
}

TEST(TextBuffer, GrowsByLengthPlus8192AndKeepsTheText) {
  HeapCounter heap;
  TextBuffer t = {nullptr, 0, 0};
  t.Append("abc");
  EXPECT_EQ(t.capacity, 3 + 8192);
  EXPECT_EQ(t.used, 3);
  std::string expect = "abc";
  std::string chunk(1000, 'x');
  // Twenty chunks of 1000 characters go well past the first capacity of 8195, so the buffer has to
  // grow while keeping the text written so far.
  for (int i = 0; i < 20; i++) {
    t.Append(chunk.c_str());
    expect += chunk;
  }
  EXPECT_EQ(t.used, int32_t(expect.size()));
  EXPECT_EQ(std::string(t.text), expect);
  // Strictly greater, because the closing NUL needs a byte that used does not count.
  EXPECT_GT(t.capacity, t.used);
  t.Release();
  EXPECT_EQ(heap.live(), 0);
  EXPECT_EQ(t.text, nullptr);
}

TEST(ChunkArena, AllocatesDownwardsInChunks) {
  HeapCounter heap;
  ChunkArena arena;
  ArenaInit(arena, 1024);
  uint8_t* a = static_cast<uint8_t*>(ArenaAllocate(arena, 10));
  uint8_t* b = static_cast<uint8_t*>(ArenaAllocate(arena, 24));
  // Both small requests share one 1024-byte chunk, hence a single heap block.
  EXPECT_EQ(heap.live(), 1);
  EXPECT_EQ(a - b, 24);                     // downwards, sizes rounded to 8
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  std::memset(a, 1, 10);
  std::memset(b, 2, 24);
  uint8_t* big = static_cast<uint8_t*>(ArenaAllocate(arena, 5000));  // its own chunk
  std::memset(big, 3, 5000);
  EXPECT_EQ(heap.live(), 2);
  int32_t used = 0;
  for (int i = 0; i < 200; i++) {
    void* p = ArenaAllocate(arena, 100);
    std::memset(p, 4, 100);
    // A request of 100 bytes takes 104 after rounding up to a multiple of 8.
    used += 104;
  }
  // The loop takes 200 * 104 = 20800 bytes, and 20800 / 1024 is 20, so at least 22 blocks are
  // live. This is a lower bound, since a chunk's leftover tail may be too short for the next
  // request.
  EXPECT_GE(heap.live(), 2 + used / 1024);
  // The first blocks still hold their fill values, so none of the later allocations overlapped
  // them.
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[23], 2);
  ArenaReleaseAll(arena);
  EXPECT_EQ(heap.live(), 0);
  // With top equal to limit no room is left, which forces the next request to fetch a new chunk.
  EXPECT_EQ(arena.top, arena.limit);
  ArenaAllocate(arena, 8);  // a new chunk after the release
  EXPECT_EQ(heap.live(), 1);
  ArenaReleaseAll(arena);
  EXPECT_EQ(heap.live(), 0);
}

TEST(ByteOrder, BigAndLittleEndian) {
  uint8_t b[4];
  PutBE16(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(GetBE16(b), 0x1234);
  PutBE24(b, 0xabcdef);
  EXPECT_EQ(b[0], 0xab);
  EXPECT_EQ(GetBE24(b), 0xabcdefu);
  PutBE32(b, 0xdeadbeef);
  EXPECT_EQ(b[0], 0xde);
  EXPECT_EQ(b[3], 0xef);
  EXPECT_EQ(GetBE32(b), 0xdeadbeefu);
  // The buffer still holds de ad be ef, so reading from the low byte up gives 0xadde, and 0xbeadde
  // for three bytes.
  EXPECT_EQ(GetLE16(b), 0xadde);
  EXPECT_EQ(GetLE24(b), 0xbeaddeu);
  PutLE16(b, 0xfffe);
  EXPECT_EQ(b[0], 0xfe);
  EXPECT_EQ(GetLE16(b), 0xfffe);
  uint8_t odd[7] = {0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(GetBE32(odd + 1), 0x01020304u);  // unaligned
  EXPECT_EQ(GetLE32(odd + 3), 0x06050403u);
}

TEST(Rects, GrowUnionOverlap) {
  // With half-open limits this rectangle holds the single point (10, 10).
  MapRect r = {10, 10, 11, 11};
  RectGrow(r, 5, 20);
  EXPECT_EQ(r.minX, 5);
  EXPECT_EQ(r.maxY, 21);  // half-open: the maximum is one past
  RectGrow(r, 11, 10);
  EXPECT_EQ(r.maxX, 12);
  MapRect o = {-3, 0, 0, 50};
  RectUnion(r, o);
  EXPECT_EQ(r.minX, -3);
  EXPECT_EQ(r.minY, 0);
  EXPECT_EQ(r.maxY, 50);
  // Touching edges count as overlap here: a rectangle ending at 10 meets one starting at 10, and
  // 11 is the first start that is clear of it.
  struct Case {
    MapRect a, b;
    bool overlap;
  } cases[] = {{{0, 0, 10, 10}, {10, 10, 20, 20}, true},   // corners touch
               {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
               {{0, 0, 10, 10}, {2, 2, 3, 3}, true},
               {{0, 0, 10, 10}, {0, 11, 10, 20}, false},
               {{-5, -5, -1, -1}, {-1, -1, 0, 0}, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(RectsOverlap(c.a, c.b), c.overlap);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(RectsOverlap(c.b, c.a), c.overlap);
  }
}
