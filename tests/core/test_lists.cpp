// StringList, the pointer sort, the record sort and the name comparison.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mapstring.h"
#include "core_test_util.h"

// Covers the growing string list, the pointer and record sorts and the name comparison. The
// sorting tests never move the values themselves: they sort an array of pointers into a vector and
// read the result through it, so that vector must not be resized meanwhile. Comparison and abort
// callbacks report through file-level variables, which each test sets before it sorts. Expected
// orders come from std::sort, from neighbour checks or from literal lists.
static std::vector<std::string> Items(const StringList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.count; i++) v.push_back(l.items[i]);
  return v;
}

TEST(StringList, GrowthRuleAndOwnership) {
  // Declared outside the inner block, so the lists in it are destroyed before the final count of
  // live blocks is taken.
  HeapCounter heap;
  {
    StringList l;
    EXPECT_EQ(l.items, nullptr);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 13; i++) {
      l.Add(std::to_string(i).c_str());
      capacities.push_back(l.capacity);
    }
    // (capacity + 2) x 2: 0 -> 4 -> 12 -> 28.
    EXPECT_EQ(capacities[0], 4);
    // The index is one less than the number of Adds: the fourth Add still fits in 4 places, the
    // fifth raises the capacity to 12, and the thirteenth to 28.
    EXPECT_EQ(capacities[3], 4);
    EXPECT_EQ(capacities[4], 12);
    EXPECT_EQ(capacities[12], 28);
    StringList copy(l);
    // Changing the original after copying shows that the copy has its own strings.
    l.Replace(0, "zero");
    EXPECT_STREQ(copy.items[0], "0");
    EXPECT_STREQ(l.items[0], "zero");
    // Empty drops the strings but keeps the array for reuse, whereas Destroy further down gives up
    // the array too.
    l.Empty();
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.capacity, 28);
    l.Compact();
    EXPECT_EQ(l.capacity, 28);  // 28 is not above 0 + 32: kept
    copy.Destroy();
    EXPECT_EQ(copy.capacity, 0);
    EXPECT_EQ(copy.items, nullptr);
  }
  EXPECT_EQ(heap.live(), 0);
}

TEST(StringList, InsertRemoveReplaceIgnoreBadIndexes) {
  const char* init[] = {"a", "b", "c"};
  StringList l(init, 3);
  l.Insert("X", 1);
  // An insert position past the end appends, whereas Remove and Replace ignore an index equal to
  // the count, as the calls with 5 on five items show.
  l.Insert("END", 99);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "X", "b", "c", "END"}));
  l.Remove(5);
  l.Replace(5, "no");
  EXPECT_EQ(l.count, 5);
  l.Remove(0);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"X", "b", "c", "END"}));
  EXPECT_EQ(l.Find("end"), 3);
  EXPECT_EQ(l.Find("x"), 0);
  EXPECT_EQ(l.Find("missing"), -1);
  StringList assigned;
  assigned.Add("old");
  assigned = l;
  EXPECT_EQ(Items(assigned), Items(l));
}

TEST(StringList, CompactOnlyWithMuchSpareRoom) {
  StringList l;
  for (int i = 0; i < 40; i++) l.Add("x");
  int32_t cap = l.capacity;  // 60
  for (int i = 0; i < 20; i++) l.Remove(0);
  l.Compact();               // 60 > 20 + 32
  EXPECT_EQ(l.capacity, 20);
  EXPECT_LT(l.capacity, cap);
  // The list is exactly full at 20, so this Add grows it to (20 + 2) x 2 = 44.
  l.Add("y");
  l.Compact();  // 44 is not > 21 + 32
  EXPECT_EQ(l.count, 21);
  EXPECT_EQ(l.capacity, 44);
}

TEST(StringList, SortedUniqueInsertIgnoresCase) {
  StringList l;
  // The first spelling wins: "oak" and "Elm" are dropped because "Oak" and "elm" are already
  // there. Plain byte order would put "Oak" before "cedar", so the insert position must ignore
  // case as well.
  for (const char* s : {"Oak", "elm", "Birch", "oak", "ASH", "Elm", "cedar"}) l.InsertSortedUnique(s);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"ASH", "Birch", "cedar", "elm", "Oak"}));
  // With a single element, the duplicate must be found at the only position there is.
  StringList one;
  one.Add("Oak");
  one.InsertSortedUnique("oak");
  EXPECT_EQ(Items(one), (std::vector<std::string>{"Oak"}));
  StringList unsorted;
  for (const char* s : {"pine", "Ash", "birch"}) unsorted.Add(s);
  unsorted.Sort();
  EXPECT_EQ(Items(unsorted), (std::vector<std::string>{"Ash", "birch", "pine"}));
}

// ---------------------------------------------------------------------------

static int CompareInts(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  // Compares instead of subtracting, because the random test values span the whole int range and a
  // difference could overflow.
  return x < y ? -1 : x > y ? 1 : 0;
}

// Takes the values by copy and sorts only pointers to them. The copy lives until the function
// returns, so the pointers stay valid while the result is read.
static std::vector<int> SortedThrough(std::vector<int> values) {
  std::vector<void*> ptrs;
  for (int& v : values) ptrs.push_back(&v);
  SortPointers(ptrs.data(), int32_t(ptrs.size()), CompareInts);
  std::vector<int> out;
  for (void* p : ptrs) out.push_back(*static_cast<int*>(p));
  return out;
}

TEST(SortPointers, SortsEveryShapeOfInput) {
  std::mt19937 rng(7);
  // 16 and 17 lie on either side of the switch from Shell sort to partitioning, and 5001 is the
  // first size above the limit of the abort check. 0 and 1 leave nothing to compare.
  for (int n : {0, 1, 2, 3, 15, 16, 17, 18, 33, 100, 1000, 5001, 20000}) {
    std::vector<std::vector<int>> shapes;
    std::vector<int> random(n), few(n), sorted(n), reverse(n), equal(n, 5), organ(n);
    for (int i = 0; i < n; i++) {
      random[i] = int(rng());
      // Only three different values, so nearly all elements of a large input have many equals.
      few[i] = int(rng() % 3);
      sorted[i] = i;
      reverse[i] = n - i;
      // Rises and then falls: for n = 6 this gives 0 1 2 3 2 1.
      organ[i] = i < n / 2 ? i : n - i;
    }
    for (auto* v : {&random, &few, &sorted, &reverse, &equal, &organ}) {
      std::vector<int> expect = *v;
      std::sort(expect.begin(), expect.end());
      EXPECT_EQ(SortedThrough(*v), expect) << "n=" << n;
    }
  }
}

// Pairs of positions in the original value array, found by subtracting comparedBase. They identify
// elements even after their pointers have been moved by the sort.
static std::vector<std::pair<int, int>> comparedPairs;
static int* comparedBase;
static int RecordingCompare(const void* a, const void* b) {
  comparedPairs.push_back({int(static_cast<const int*>(a) - comparedBase),
                           int(static_cast<const int*>(b) - comparedBase)});
  return CompareInts(a, b);
}

TEST(SortPointers, SixteenElementsUseOnlyTheShellSort) {
  // The Shell sort starts with gap n/2 (elements 0 and 8); the partition step
  // would start with the median of three (elements 0 and n - 1 after a swap).
  for (int n : {16, 17}) {
    std::vector<int> v(n);
    // 7 shares no factor with 16 or 17, so the values are all different.
    for (int i = 0; i < n; i++) v[i] = (i * 7) % n;
    comparedBase = v.data();
    std::vector<void*> ptrs;
    for (int& x : v) ptrs.push_back(&x);
    comparedPairs.clear();
    SortPointers(ptrs.data(), n, RecordingCompare);
    ASSERT_FALSE(comparedPairs.empty());
    if (n == 16) {
      EXPECT_EQ(comparedPairs[0], std::make_pair(0, 8));
    } else {
      // element 0 was swapped with element 9 before the first comparison with the last
      EXPECT_EQ(comparedPairs[0], std::make_pair(9, 16));
    }
  }
}

// Counts the calls of both abort callbacks, so it must be reset before each sort that is checked.
static int abortCalls;
// A nonzero result asks the sort to stop; the 0 from NeverAbort lets it go on.
static int AbortAtOnce() {
  abortCalls++;
  return 1;
}
static int NeverAbort() {
  abortCalls++;
  return 0;
}

TEST(SortPointers, AbortCheckOnlyForLargeRangesAndLeavesAPermutation) {
  std::mt19937 rng(3);
  std::vector<int> v(20000);
  for (int& x : v) x = int(rng() % 100000);
  std::vector<void*> ptrs;
  for (int& x : v) ptrs.push_back(&x);
  abortCalls = 0;
  SortPointers(ptrs.data(), int32_t(ptrs.size()), CompareInts, AbortAtOnce);
  EXPECT_EQ(abortCalls, 1);
  // After an aborted sort the order is open, but no pointer may be lost or doubled. Sorting a copy
  // by address brings any doubles together.
  std::vector<void*> check = ptrs;
  std::sort(check.begin(), check.end());
  EXPECT_TRUE(std::adjacent_find(check.begin(), check.end()) == check.end());
  EXPECT_EQ(check.size(), v.size());

  abortCalls = 0;
  SortPointers(ptrs.data(), 5000, CompareInts, AbortAtOnce);
  EXPECT_EQ(abortCalls, 0);  // never asked for ranges of 5000 or fewer

  abortCalls = 0;
  SortPointers(ptrs.data(), int32_t(ptrs.size()), CompareInts, NeverAbort);
  EXPECT_GE(abortCalls, 1);
  for (size_t i = 1; i < ptrs.size(); i++)
    ASSERT_LE(*static_cast<int*>(ptrs[i - 1]), *static_cast<int*>(ptrs[i]));
}

static int CompareModulo(const void* a, const void* b, void* context) {
  int m = *static_cast<int*>(context);
  int x = *static_cast<const int*>(a) % m, y = *static_cast<const int*>(b) % m;
  // Subtracting is fine here: with the positive values and m = 10 used below, the remainders lie
  // in 0..9 and the difference cannot overflow.
  return x - y;
}

TEST(SortPointers, ContextIsHandedToTheComparison) {
  // 19 elements, more than the Shell sort takes alone, so the context has to reach the comparisons
  // made while partitioning too.
  std::vector<int> v = {14, 3, 9, 22, 5, 11, 8, 1, 30, 2, 17, 6, 13, 20, 4, 7, 12, 19, 25};
  std::vector<void*> ptrs;
  for (int& x : v) ptrs.push_back(&x);
  int m = 10;
  SortPointersWith(ptrs.data(), int32_t(ptrs.size()), CompareModulo, &m);
  // Checks the last digits only: 22, 2 and 12 count as equal, and their order among themselves is
  // not tested.
  for (size_t i = 1; i < ptrs.size(); i++)
    EXPECT_LE(*static_cast<int*>(ptrs[i - 1]) % 10, *static_cast<int*>(ptrs[i]) % 10);
}

// The name repeats the key as text, so a sort that moved only part of a record would leave a name
// that no longer fits its key.
struct Rec {
  int key;
  char name[12];
};

static int CompareRecs(const void* a, const void* b) {
  return static_cast<const Rec*>(a)->key - static_cast<const Rec*>(b)->key;
}

TEST(SortRecords, MovesWholeRecords) {
  HeapCounter heap;
  std::vector<Rec> recs;
  std::mt19937 rng(11);
  for (int i = 0; i < 300; i++) {
    Rec r;
    r.key = int(rng() % 1000);
    std::snprintf(r.name, sizeof r.name, "k%d", r.key);
    recs.push_back(r);
  }
  // The sizes come in the order record size, then number of records.
  SortRecords(recs.data(), sizeof(Rec), int32_t(recs.size()), CompareRecs);
  for (size_t i = 0; i < recs.size(); i++) {
    if (i) {
      EXPECT_LE(recs[i - 1].key, recs[i].key);
    }
    EXPECT_EQ(std::string(recs[i].name), "k" + std::to_string(recs[i].key));
  }
  // Any working space the sort takes from the counted heap must be given back by the time it
  // returns.
  EXPECT_EQ(heap.live(), 0);
}

// ---------------------------------------------------------------------------

TEST(CompareNames, IgnoresCaseAccentsAndWhatFollowsTheBar) {
  // Results are compared exactly, so CompareNames must return -1, 0 or 1 and not just any signed
  // number. Letters lose bit 5 for the comparison, which also makes "{" (123) equal to "[" (91).
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"Main|St", "MAIN", 0},
      {"\xc9lan", "ELAN", 0},        // capital E acute
      {"\xe9lan", "ELAN", 0},        // small e acute
      {"Main St", "Main", 1},
      {"Main", "Main St", -1},
      {"abc", "ABD", -1},
      {"ABD", "abc", 1},
      {"`", "@", 0},                 // 96 loses bit 5 as well
      {"{", "[", 0},
      {"M\xfcller", "MULLER", 0},    // u diaeresis
      {"\xe6", "\xc6", 1},           // index 6 has no entry: small and capital ae differ
      {"\xdf", "\xdf", 0},
      {"\xb5", "\x95", 1},           // 128..191 untouched: compared as bytes
      {"", "", 0},
      {"|x", "", 0},
      {"Z", "\xc1", 1},               // A acute folds to 'A', which sorts before 'Z'
  };
  for (const Case& c : cases) EXPECT_EQ(CompareNames(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(FoldAccent, TableByIndex) {
  // 32 entries with zero bytes among them, so it is only indexed and never treated as a text. A
  // zero means that the character has no base letter.
  const char* expect = "AAAAAA\0CEEEEIIII\0NOOOOO\0\0UUUUY\0\0";
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; c++) {
    uint8_t folded = FoldAccent(uint8_t(c));
    if (c < 192) {
      EXPECT_EQ(folded, c);
      continue;
    }
    // The low five bits map 192..223 and 224..255 to the same entries: 0xC9 and 0xE9 both give
    // index 9, an 'E'.
    char want = expect[c & 31];
    EXPECT_EQ(folded, want ? uint8_t(want) : uint8_t(c)) << c;
  }
}
