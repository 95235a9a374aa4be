// Record streams: framing, cursor moves, typed reads, nesting, files.
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core_test_util.h"

// Copies the used part of the buffer, so two streams can be compared by content rather than by
// pointer.
static std::vector<uint8_t> Bytes(const RecordStream& s) {
  return std::vector<uint8_t>(s.data, s.data + s.used);
}

TEST(RecordStream, FramingAtTheOneByteLimit) {
  // The length in a header includes the header itself. Up to 254 payload bytes the total fits in
  // one byte (254 + 1 = 255). From 255 on, four bytes hold the total with the highest byte first,
  // so 255 + 4 = 259 is written as 0, 0, 1, 3; the leading zero marks the long form.
  struct Case {
    uint32_t payload;
    uint32_t framed;
    std::vector<uint8_t> header;
  } cases[] = {{1, 2, {2}}, {254, 255, {255}}, {255, 259, {0, 0, 1, 3}}, {1000, 1004, {0, 0, 3, 0xec}}};
  for (const Case& c : cases) {
    RecordStream s;
    std::vector<uint8_t> payload(c.payload, 0x41);
    s.Insert(payload.data(), c.payload);
    ASSERT_EQ(s.used, c.framed);
    EXPECT_EQ(std::vector<uint8_t>(s.data, s.data + c.header.size()), c.header);
    EXPECT_EQ(CountRecords(s.data, s.used), 1);
    // Insert leaves the cursor behind the new record, so it has to go back before the record can
    // be read.
    s.Seek(0);
    const uint8_t *start, *end;
    ASSERT_TRUE(s.Peek(&start, &end));
    EXPECT_EQ(uint32_t(end - start), c.payload);
  }
}

TEST(RecordStream, CountingTable) {
  // The count is the number of whole records when they fill the bytes exactly, and -1 as soon as
  // one does not fit; good records before the bad one do not save the result.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t count;
  } cases[] = {
      {{}, 0},
      {{2, 'a'}, 1},
      {{2, 'a', 3, 'b', 'c'}, 2},
      {{3, 'a'}, -1},                      // claims more than remains
      {{0, 0, 0, 5, 'x'}, 1},
      {{0, 0, 0, 6, 'x'}, -1},
      {{0, 0, 0, 0, 'x'}, -1},             // a zero length stops
      {{0, 0, 0, 4, 'x'}, -1},             // shorter than its own header
      {{0, 0, 0}, -1},                     // fewer than 5 bytes for the long form
      {{2, 'a', 0, 0, 0, 5}, -1},
      {{0xff, 0xff, 0xff, 0xff, 0xff}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountRecords(c.bytes.data(), uint32_t(c.bytes.size())), c.count);
}

TEST(RecordStream, InsertAtTheCursorKeepsTheOrder) {
  RecordStream s;
  s.InsertText("first");
  s.InsertText("third");
  // Makes "third" the current record, so the insertion lands between the two.
  s.Seek(1);
  s.InsertText("second");  // before the record that was current
  MapString t;
  EXPECT_TRUE(s.ReadText(t));
  EXPECT_STREQ(t.text, "third");  // the current one stays readable after it
  s.Seek(0);
  std::vector<std::string> all;
  while (s.ReadText(t)) all.push_back(t.text);
  EXPECT_EQ(all, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(s.recordCount, 3);
  // The read that ended the loop failed at the end of the stream and did not move the index past
  // the count.
  EXPECT_EQ(s.index, 3);
}

TEST(RecordStream, TypedReadsLeaveTheCursorOnAMismatch) {
  RecordStream s;
  uint8_t three[3] = {1, 2, 3};
  s.Insert(three, 3);
  s.InsertU16(0xbeef);
  uint8_t noNul[2] = {'a', 'b'};
  s.Insert(noNul, 2);
  s.Insert("", 0);  // nothing happens
  EXPECT_EQ(s.recordCount, 3);
  s.Seek(0);
  // 0 is also what a stored zero would return, so the unmoved cursor is what tells a mismatch from
  // a real value.
  EXPECT_EQ(s.ReadU16(), 0);  // a 3-byte record is no 16-bit number
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(s.cursor, 0u);
  uint8_t buf[3];
  EXPECT_FALSE(s.ReadExact(buf, 2));
  EXPECT_TRUE(s.ReadExact(buf, 3));
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(s.ReadU16(), 0xbeef);
  MapString t("unchanged");
  EXPECT_FALSE(s.ReadText(t));  // no NUL at its end
  EXPECT_STREQ(t.text, "unchanged");
  uint32_t n = 0;
  // The returned block is a copy that belongs to the caller and must be given back with FreeBlock.
  uint8_t* copy = s.ReadBytes(&n);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(copy[1], 'b');
  FreeBlock(copy);
  // At the end of the stream there is no block to free, and the size is set to 0 rather than left
  // at 2.
  EXPECT_EQ(s.ReadBytes(&n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(s.Peek(nullptr, nullptr));
}

TEST(RecordStream, SeekAndDelete) {
  RecordStream s;
  for (int i = 0; i < 10; i++) s.InsertU16(uint16_t(i));
  s.Seek(7);
  EXPECT_EQ(s.ReadU16(), 7);
  s.Seek(2);  // backwards: from the first record
  EXPECT_EQ(s.ReadU16(), 2);
  // A target beyond the last record stops at the end, behind record 9.
  s.Seek(50);
  EXPECT_EQ(s.index, 10);
  EXPECT_EQ(s.cursor, s.used);
  s.Delete(0);
  // After the first deletion nine records remain, numbered 0 to 8. Once this one is gone too,
  // index 8 is past the end and the repeated call changes nothing.
  s.Delete(8);  // the last one, formerly 9
  s.Delete(8);  // nothing there any more
  EXPECT_EQ(s.recordCount, 8);
  // A 16-bit record takes 3 bytes: one of header and two of payload.
  EXPECT_EQ(s.used, 8u * 3);
  s.Seek(0);
  std::vector<int> left;
  for (int i = 0; i < 8; i++) left.push_back(s.ReadU16());
  EXPECT_EQ(left, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(RecordStream, NestedStreams) {
  RecordStream inner;
  inner.InsertText("Route 1");
  inner.InsertU16(3);
  // 400 bytes need the four-byte header, so the nested stream mixes both forms.
  std::vector<uint8_t> big(400, 7);
  inner.Insert(big.data(), uint32_t(big.size()));
  RecordStream outer;
  outer.InsertText("title");
  outer.InsertStream(inner);
  // Source and target are the same object, so the insertion must cope with its own buffer growing
  // while it is being copied from.
  outer.InsertStream(outer);  // a stream holding a copy of itself so far
  ASSERT_EQ(CountRecords(outer.data, outer.used), 3);
  outer.Seek(1);
  RecordStream read;
  EXPECT_EQ(outer.ReadStream(read), 3);
  MapString t;
  EXPECT_TRUE(read.ReadText(t));
  EXPECT_STREQ(t.text, "Route 1");
  EXPECT_EQ(read.ReadU16(), 3);
  RecordStream twice;
  // The copy was taken when outer held the title and the inner stream, hence 2 and not 3.
  EXPECT_EQ(outer.ReadStream(twice), 2);
  // A record that is not itself a stream reads as an empty one.
  outer.Seek(0);
  RecordStream notStream;
  notStream.InsertText("x");
  EXPECT_EQ(outer.ReadStream(notStream), 0);  // "title\0": 't' claims 116 bytes
  // The text that notStream held before the call is gone as well: a failed read replaces the
  // target with an empty stream.
  EXPECT_EQ(notStream.data, nullptr);
  EXPECT_EQ(notStream.used, 0u);
}

TEST(RecordStream, MatchesAModelUnderRandomEdits) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(99);
  RecordStream s;
  std::vector<std::string> model;
  for (int step = 0; step < 3000; step++) {
    int op = int(rng() % 3);
    // Two steps in three insert, so the stream grows over time. An empty model forces an
    // insertion, since there is nothing to delete and the remainder by its size would divide by
    // zero.
    if (op < 2 || model.empty()) {
      uint32_t at = uint32_t(rng() % (model.size() + 1));
      // Most payloads have 1 to 20 bytes; about one in five may reach 700, which brings in records
      // on both sides of the 254-byte limit.
      uint32_t n = 1 + (rng() % 5 == 0 ? rng() % 700 : rng() % 20);
      std::string payload(n, char('a' + rng() % 26));
      s.Seek(at);
      s.Insert(payload.data(), n);
      model.insert(model.begin() + at, payload);
    } else {
      uint32_t at = uint32_t(rng() % model.size());
      s.Delete(at);
      model.erase(model.begin() + at);
    }
  }
  ASSERT_EQ(s.recordCount, model.size());
  // CountRecords walks the bytes themselves, so it checks the framing independently of the counter
  // kept in the stream.
  ASSERT_EQ(CountRecords(s.data, s.used), int32_t(model.size()));
  s.Seek(0);
  for (const std::string& m : model) {
    uint32_t n = 0;
    uint8_t* p = s.ReadBytes(&n);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(p), n), m);
    FreeBlock(p);
  }
}

TEST(RecordStream, FilesLoadSaveAndDelete) {
  FatalTrap trap;
  ScratchFolder dir;
  std::string path = dir / "maproute.bin";
  RecordStream s;
  EXPECT_EQ(s.LoadFrom(path.c_str()), 0);  // missing: empty, no message
  EXPECT_TRUE(FatalTrap::Messages().empty());
  s.InsertText("home");
  s.InsertU16(42);
  ASSERT_TRUE(s.SaveTo(path.c_str()));
  RecordStream back;
  EXPECT_EQ(back.LoadFrom(path.c_str()), 2);
  EXPECT_EQ(Bytes(back), Bytes(s));
  // A last record claiming more bytes than remain: the whole file is dropped.
  {
    std::ofstream f(path, std::ios::binary);
    // The first record is whole: length 6 covers its own byte and "home" with the NUL. The second
    // claims 9 bytes where 2 are left, and that costs the good one too.
    const char bytes[] = {6, 'h', 'o', 'm', 'e', 0, 9, 'x'};
    f.write(bytes, sizeof bytes);
  }
  EXPECT_EQ(back.LoadFrom(path.c_str()), 0);
  EXPECT_EQ(back.data, nullptr);
  EXPECT_EQ(back.used, 0u);
  // Saving an empty stream deletes the file.
  RecordStream empty;
  EXPECT_TRUE(empty.SaveTo(path.c_str()));
  // A missing file loads as an empty stream, so deleting it loses nothing on the next load.
  EXPECT_FALSE(FileExists(path.c_str()));
  EXPECT_TRUE(FatalTrap::Messages().empty());
}
