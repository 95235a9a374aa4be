// MapString and MapWString: the sentinel, the assignment rules, editing.
#include <climits>
#include <cstring>

#include "core/mapstring.h"
#include "core_test_util.h"

// Pins down how the two string classes own their text and how the editing calls treat odd
// positions. An empty string may point to one shared sentinel instead of a heap block, so the
// tests tell an empty text apart from the sentinel itself. HeapCounter shows when blocks are taken
// and that destruction returns them all. The later tests run tables of edits and compare the
// resulting text, including the byte and wide conversions.
TEST(MapString, EmptyTextsShareTheSentinelAndFreeNothing) {
  HeapCounter heap;
  {
    MapString a("");
    MapString b;
    MapString c(a);
    EXPECT_TRUE(a.IsSentinel());
    EXPECT_TRUE(b.IsSentinel());
    EXPECT_TRUE(c.IsSentinel());
    EXPECT_EQ(a.text, b.text);
    MapString used("Main St");
    EXPECT_FALSE(used.IsSentinel());
    used.Clear();
    EXPECT_TRUE(used.IsSentinel());
    EXPECT_TRUE(used.IsEmpty());
    EXPECT_STREQ(used.text, "");
    EXPECT_EQ(heap.live(), 0);
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(MapString, AssignmentAlwaysOwnsAnExactCopy) {
  HeapCounter heap;
  {
    MapString s;
    s = "";
    EXPECT_FALSE(s.IsSentinel());  // assignment allocates even for an empty text
    EXPECT_TRUE(s.IsEmpty());
    // One live block, the one made for the empty text: assigning "" differs from constructing with
    // "", which uses the sentinel.
    EXPECT_EQ(heap.live(), 1);
    MapString t("Oak Ave");
    MapString u;
    u = t;
    EXPECT_NE(u.text, t.text);  // copies duplicate, never share
    EXPECT_STREQ(u.text, "Oak Ave");
    MapString& same = u;
    // Source and target are the same object, so freeing the old text before copying it would lose
    // it.
    u = same;  // self-assignment keeps the text
    EXPECT_STREQ(u.text, "Oak Ave");
    MapString moved(std::move(t));
    EXPECT_STREQ(moved.text, "Oak Ave");
    // The moved-from string falls back to the sentinel, so the block now held by the other string
    // is not freed twice.
    EXPECT_TRUE(t.IsSentinel());
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(MapString, NumbersAsDecimalText) {
  // INT32_MIN is the edge case: its positive counterpart does not fit in 32 bits, so the digits
  // cannot be had by simply negating the number.
  struct Case {
    int32_t n;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-5, "-5"}, {1234567, "1234567"},
               {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(MapString(c.n).text, c.text);
    MapString s("x");
    s.AppendNumber(c.n);
    EXPECT_EQ(std::string(s.text), std::string("x") + c.text);
  }
}

TEST(MapString, AssignPointerAndLength) {
  MapString s("old");
  s.Assign("abcdef", 3);
  EXPECT_STREQ(s.text, "abc");
  // A length of 0 leads back to the sentinel, unlike the assignment of an empty text above.
  s.Assign("abcdef", 0);
  EXPECT_TRUE(s.IsSentinel());
}

TEST(MapString, AppendForms) {
  // Starts on the shared sentinel, so the first append has to get a block of its own and must not
  // write into the common empty text.
  MapString s;
  s.Append("Main");
  s.AppendSpace();
  s.Append(MapString("St"));
  s.AppendBar();
  s.AppendChar('X');
  EXPECT_STREQ(s.text, "Main St|X");
  MapString w;
  w.AppendWord("word");
  EXPECT_STREQ(w.text, " word");  // the space is written also on an empty string
  MapString self("ab");
  // Growing the string may replace its block, so the source has to stay readable until it has been
  // copied.
  self.Append(self.text);  // a source inside the string itself
  EXPECT_STREQ(self.text, "abab");
  EXPECT_STREQ((MapString("a") + MapString("b")).text, "ab");
  EXPECT_STREQ((MapString("a") + "c").text, "ac");
  EXPECT_STREQ(("d" + MapString("e")).text, "de");
}

TEST(MapString, InsertAndDeleteClampTheirPositions) {
  // InsertChar ignores a position outside 0..length: -1 and 4 leave "abc" alone. InsertText
  // further down clamps instead, so -5 inserts at the front and 99 at the end.
  struct InsertCase {
    int32_t index;
    const char* result;
  } chars[] = {{-1, "abc"}, {0, "Xabc"}, {2, "abXc"}, {3, "abcX"}, {4, "abc"}};
  for (const InsertCase& c : chars) {
    MapString s("abc");
    s.InsertChar(c.index, 'X');
    EXPECT_STREQ(s.text, c.result) << c.index;
  }
  InsertCase texts[] = {{-5, "XYabc"}, {1, "aXYbc"}, {99, "abcXY"}};
  for (const InsertCase& c : texts) {
    MapString s("abc");
    s.InsertText(c.index, "XY");
    EXPECT_STREQ(s.text, c.result) << c.index;
  }
  // A negative start uses up part of the count: start -3 with count 4 covers positions -3 to 0, so
  // only the "a" goes. A count past the end is cut off there, and a count of zero or less deletes
  // nothing.
  struct DeleteCase {
    int32_t start, count;
    const char* result;
  } deletes[] = {{0, 2, "cdef"}, {-3, 4, "bcdef"}, {4, 100, "abcd"}, {2, 0, "abcdef"},
                 {6, 1, "abcdef"}, {3, -2, "abcdef"}, {0, 6, ""}};
  for (const DeleteCase& c : deletes) {
    MapString s("abcdef");
    s.DeleteRange(c.start, c.count);
    EXPECT_STREQ(s.text, c.result) << c.start << "," << c.count;
  }
  MapString empty;
  // Deleting from the sentinel must leave the shared text untouched and allocate nothing in its
  // place.
  empty.DeleteRange(0, 5);
  EXPECT_TRUE(empty.IsSentinel());
}

TEST(MapString, Left) {
  MapString s("Street");
  EXPECT_STREQ(s.Left(3).text, "Str");
  EXPECT_STREQ(s.Left(6).text, "Street");
  // A count above the length yields the whole text.
  EXPECT_STREQ(s.Left(60).text, "Street");
  EXPECT_TRUE(s.Left(0).IsEmpty());
}

TEST(MapString, ReplacePercentSOnlyTheFirst) {
  // Both characters have to match, so the lone "%" in "100% sure %s" is passed over. An empty
  // replacement simply removes the placeholder.
  struct Case {
    const char* text;
    const char* with;
    const char* result;
  } cases[] = {{"Unable to read file: %s", "x.mlp", "Unable to read file: x.mlp"},
               {"a%sb%s", "Z", "aZb%s"},
               {"no placeholder", "Z", "no placeholder"},
               {"%s", "", ""},
               {"100% sure %s", "yes", "100% sure yes"}};
  for (const Case& c : cases) {
    MapString s(c.text);
    s.ReplacePercentS(c.with);
    EXPECT_STREQ(s.text, c.result) << c.text;
  }
}

TEST(MapString, ReplaceFirstMatchesFirstCharacterExactlyRestIgnoringCase) {
  // A failed search returns false and leaves the text unchanged. An empty search text counts as
  // not found, as does one longer than the text itself.
  struct Case {
    const char* text;
    const char* find;
    const char* with;
    bool found;
    const char* result;
  } cases[] = {
      {"In %D feet turn %T", "%D", "300", true, "In 300 feet turn %T"},
      {"Turn LEFT now", "Left", "right", true, "Turn right now"},
      {"Turn LEFT now", "left", "right", false, "Turn LEFT now"},  // 'l' is not 'L'
      {"abab", "AB", "x", false, "abab"},
      {"abab", "aB", "x", true, "xab"},
      {"short", "shorter", "x", false, "short"},
      {"text", "", "x", false, "text"},
  };
  for (const Case& c : cases) {
    MapString s(c.text);
    EXPECT_EQ(s.ReplaceFirst(c.find, c.with), c.found) << c.text << " / " << c.find;
    EXPECT_STREQ(s.text, c.result);
  }
  MapString n("In %D miles, %d feet");
  // The search for "%d" already stops at "%D", so the first placeholder takes the number and the
  // later exact "%d" stays.
  EXPECT_TRUE(n.ReplaceFirst("%d", -12));  // only the "%" must match exactly
  EXPECT_STREQ(n.text, "In -12 miles, %d feet");
  EXPECT_FALSE(n.ReplaceFirst("%X", 5));
}

TEST(MapString, EqualsIsByteExact) {
  MapString s("Main");
  EXPECT_TRUE(s.Equals("Main"));
  EXPECT_FALSE(s.Equals("MAIN"));
  EXPECT_FALSE(s.Equals("Mai"));
  EXPECT_TRUE(MapString().Equals(""));
}

TEST(MapWString, ConvertsBothWays) {
  MapWString w("Caf\xe9");
  // An ASSERT, because the next line reads the fourth character.
  ASSERT_EQ(w.Length(), 4);
  // The byte 0xE9 must widen to 0x00E9; with a signed char, plain sign extension would give
  // 0xFFE9.
  EXPECT_EQ(w.text[3], char16_t(0xe9));
  MapString back(w.text);
  EXPECT_STREQ(back.text, "Caf\xe9");
  const char16_t wide[] = {u'A', char16_t(0x20ac), u'B', 0};
  EXPECT_STREQ(MapString(wide).text, "A?B");  // no single-byte form: '?'
  MapWString empty("");
  EXPECT_TRUE(empty.IsEmpty());
  MapWString copy(w);
  // The copy has a text block of its own, as with MapString.
  EXPECT_NE(copy.text, w.text);
  EXPECT_EQ(copy.Length(), 4);
}
