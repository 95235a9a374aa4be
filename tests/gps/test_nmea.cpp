// The NMEA sentence parser and the framing of the receive buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"

namespace {

// Single sentences go straight to ParseSentence, and pieces of a byte stream go through TakeBytes
// and FrameSentences, after which the tests look at the global liveFix, satellites and
// gpsReceiver. The Parser fixture clears the parser's globals before each test; Framing builds on
// it, adds a receive buffer and collects the framed lines through sentenceObserver. Within a test,
// state carries over from one sentence to the next, and many cases depend on that: a good fix is
// parsed first, then a sentence that must change or spare it. The last part checks the text sent
// to initialise a receiver.
MapPoint viewCentre{0, 0};
MapPoint TestCentre() { return viewCentre; }

class Parser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&liveFix, 0, sizeof liveFix);
    // Must follow the memset: 0 is a valid heading, so "none" has its own value.
    liveFix.heading = kNoHeading;
    satelliteCount = 0;
    std::memset(satellites, 0, sizeof satellites);
    viewCentre = MapPoint{0, 0};
    // The parser asks for the view centre through this hook when it judges a position with void
    // status; tests move the centre by assigning viewCentre.
    gpsViewCentre = TestCentre;
    settings.useMetric = 1;
  }
  static void Parse(const char* line) { ParseSentence(line); }
};

// The reference sentence: 4807.038 is 48 degrees 7.038 minutes, and 01131.000 is 11 degrees 31
// minutes.
const char kExample[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// Latitude 48 117 300 and longitude 11 516 666 microdegrees in map units.
constexpr int32_t kExampleY = 5346367;
// 11.516667 degrees times 85116.05 units per degree is 980253.2, and 48.1173 times 111111.11 is
// 5346366.6; each is rounded to the nearest unit.
constexpr int32_t kExampleX = 980253;

TEST_F(Parser, RecommendedMinimumGivesPositionSpeedCourseAndHeading) {
  Parse(kExample);
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.y, kExampleY);
  EXPECT_EQ(liveFix.x, kExampleX);
  // Each step drops its fraction, and the order matters: 22.4 becomes 22 knots, 25.3 becomes 25
  // mph, 40.2 becomes 40 km/h. A direct conversion of 22.4 knots would give 41.
  EXPECT_EQ(liveFix.speedKmh, 40);  // 22 knots -> 25 mph -> 40 km/h
  EXPECT_EQ(liveFix.speed, 40);
  EXPECT_EQ(liveFix.course, 84);
  EXPECT_EQ(liveFix.heading, 84);
  settings.useMetric = 0;
  Parse(kExample);
  EXPECT_EQ(liveFix.speed, 25);
  EXPECT_EQ(liveFix.speedKmh, 40);
}

TEST_F(Parser, CoordinateConversionRoundsHalfAwayFromZero) {
  // The argument is the sentence's field with the point removed and four decimals kept: 4807.0380
  // becomes 48070380. The flag selects longitude and with it the smaller scale.
  EXPECT_EQ(NmeaToMapUnits(48070380, false), kExampleY);
  EXPECT_EQ(NmeaToMapUnits(11310000, true), kExampleX);
  EXPECT_EQ(NmeaToMapUnits(0, true), 0);
  // 90 degrees of latitude and 180 of longitude.
  EXPECT_EQ(NmeaToMapUnits(90000000, false), 10000000);
  EXPECT_EQ(NmeaToMapUnits(180000000, true), 15320889);
  Parse("$GPRMC,1,A,3351.0000,S,15112.0000,W,0,0,,,");
  // South and west are the exact negatives of the north and east results, so rounding has to be
  // symmetrical about zero.
  EXPECT_EQ(liveFix.y, -NmeaToMapUnits(33510000, false));
  EXPECT_EQ(liveFix.x, -NmeaToMapUnits(151120000, true));
}

// The course follows each sentence, but the heading is replaced only when moving fast enough: 4
// km/h keeps 84, 6 km/h takes 200. Both speeds also show the step-by-step rounding, as 3 knots
// converted directly would be 5 km/h.
TEST_F(Parser, SlowSpeedKeepsTheLastHeading) {
  Parse(kExample);
  Parse("$GPRMC,123520,A,4807.038,N,01131.000,E,003.0,190.0,230394,003.1,W*6A");
  EXPECT_EQ(liveFix.speedKmh, 4);  // 3 knots -> 3 mph -> 4 km/h
  EXPECT_EQ(liveFix.course, 190);
  EXPECT_EQ(liveFix.heading, 84);
  Parse("$GPRMC,123521,A,4807.038,N,01131.000,E,004.0,200.0,230394,003.1,W*6A");
  EXPECT_EQ(liveFix.speedKmh, 6);  // 4 knots -> 4 mph -> 6 km/h
  EXPECT_EQ(liveFix.heading, 200);
}

// Other tests lean on this. The two later sentences of the slow-speed test differ in their text,
// yet both end in *6A, so a check added to the parser would make it refuse valid test input.
TEST_F(Parser, ChecksumIsNotVerified) {
  Parse("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00");
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.x, kExampleX);
}

// A quality of 0 takes away position and heading, but the altitude of the same sentence is still
// stored. Fractions are cut toward zero: 545.4 becomes 545, and -12.9 becomes -12.
TEST_F(Parser, FixQualityZeroClearsThePosition) {
  Parse(kExample);
  Parse("$GPGGA,123520,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,*47");
  EXPECT_EQ(liveFix.valid, 0);
  EXPECT_EQ(liveFix.x, 0);
  EXPECT_EQ(liveFix.y, 0);
  EXPECT_EQ(liveFix.heading, kNoHeading);
  EXPECT_EQ(liveFix.altitude, 545);
  EXPECT_EQ(liveFix.speedKmh, 40);  // left as it was
  Parse("$GPGGA,123521,4807.038,N,01131.000,E,1,08,0.9,-12.9,M,46.9,M,,*47");
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.y, kExampleY);
  EXPECT_EQ(liveFix.altitude, -12);
}

// With status V a position is still used when it is near what the view shows. Distance is the sum
// of the absolute differences on both axes: 30000 + 35534 = 65534 keeps the fix, one more loses
// it.
TEST_F(Parser, VoidStatusNearTheViewCentreKeepsTheFix) {
  Parse(kExample);
  // 65534 units away (sum of both axes): still near.
  viewCentre = MapPoint{kExampleX + 30000, kExampleY - 35534};
  Parse("$GPRMC,123520,V,4807.038,N,01131.000,E,010.0,123.0,230394,,*00");
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.speedKmh, 17);  // 10 knots -> 11 mph -> 17 km/h
  EXPECT_EQ(liveFix.course, 123);
  // 65535 away: the fix is lost and nothing more is taken.
  viewCentre = MapPoint{kExampleX - 30000, kExampleY + 35535};
  // The two offsets have opposite signs in both halves of the test. A sum without absolute values
  // would be only about 5500 and would keep the fix here.
  Parse("$GPRMC,123521,V,4807.038,N,01131.000,E,050.0,321.0,230394,,*00");
  EXPECT_EQ(liveFix.valid, 0);
  EXPECT_EQ(liveFix.speedKmh, 17);  // 10 knots -> 11 mph -> 17 km/h
  EXPECT_EQ(liveFix.course, 123);
  EXPECT_EQ(liveFix.x, 0);
}

TEST_F(Parser, SentencesWithoutAPositionChangeNothing) {
  Parse(kExample);
  GpsFix before = liveFix;
  // Rows with a bad latitude repeat the longitude of kExample on purpose: the longitude is stored
  // before the latitude fails, so a different one would show up as a change. The rows with quality
  // 0 also show that without a readable position the sentence cannot even clear the fix.
  const char* lines[] = {
      "$GPRMC,123520,A,4807.038,n,01131.000,E,050.0,321.0,230394,,*00",  // lower-case hemisphere
      "$GPRMC,123520,A,4807.038,N,01131.000,e,050.0,321.0,230394,,*00",
      "$GPRMC,123520,V,,,,,,,230394,,*00",                               // before the first fix
      "$GPGGA,123520,,,,,0,00,,,M,,M,,*47",
      "$GPGGA,123520,4807.038,N,01131.000,X,0,08,0.9,545.4,M,46.9,M,,*47",
      "$GPGLL,4807.038,N,,E,123520,V*00",                               // empty coordinate
      "$GPRMC,123520,V,48O7.038,N,01131.000,E,050.0,321.0,230394,,*00",  // letter O in it
      "$GPRMC",
  };
  for (const char* line : lines) {
    Parse(line);
    // Comparing the whole structure also covers fields without a test of their own here, such as
    // altitude and gsvCycles.
    EXPECT_EQ(std::memcmp(&before, &liveFix, sizeof liveFix), 0) << line;
  }
}

TEST_F(Parser, PositionsNoPlaceOnEarthHasChangeNothing) {
  Parse(kExample);
  GpsFix before = liveFix;
  // Limits are 90 and 180 degrees inclusive and minutes below 60. The digits of the first row
  // without the point are 2147483647, the largest int32_t, so the number itself fits and the range
  // check has to refuse it. Bad latitudes come with the longitude of kExample, as that is stored
  // first.
  const char* lines[] = {
      "$GPRMC,123520,A,214748.3647,N,01131.000,E,050.0,321.0,230394,,*00",  // 2147 degrees
      "$GPRMC,123520,A,9000.0001,N,01131.000,E,050.0,321.0,230394,,*00",    // just beyond 90
      "$GPRMC,123520,A,4807.038,N,18000.0001,W,050.0,321.0,230394,,*00",    // just beyond 180
      "$GPRMC,123520,A,4807.038,N,36000.000,E,050.0,321.0,230394,,*00",
      "$GPRMC,123520,A,4860.000,N,01131.000,E,050.0,321.0,230394,,*00",     // minutes of 60
      "$GPGGA,123520,4807.038,N,01199.999,E,1,08,0.9,545.4,M,46.9,M,,*47",
      "$GPGLL,9130.000,S,01131.000,E,123520,A*00",
  };
  for (const char* line : lines) {
    Parse(line);
    EXPECT_EQ(std::memcmp(&before, &liveFix, sizeof liveFix), 0) << line;
  }
  // The edges themselves are places.
  Parse("$GPRMC,123521,A,9000.000,S,18000.000,W,000.0,000.0,230394,,*00");
  EXPECT_EQ(liveFix.y, -NmeaToMapUnits(90000000, false));
  EXPECT_EQ(liveFix.x, -NmeaToMapUnits(180000000, true));
  Parse("$GPRMC,123522,A,0059.9999,N,00059.9999,E,000.0,000.0,230394,,*00");
  // 0059.9999 without its point and leading zeros is 599999, the largest value of minutes still
  // accepted.
  EXPECT_EQ(liveFix.y, NmeaToMapUnits(599999, false));
}

// By the rules of GetInt, "-3148.0" reads as -3148 and the malformed "1-2" as -1, so one test for
// below zero covers both. Course and heading are then left alone together with the speed.
TEST_F(Parser, ANegativeSpeedIsNoReading) {
  Parse(kExample);
  const char* lines[] = {
      "$GPRMC,123520,A,4807.100,N,01131.000,E,-3148.0,321.0,230394,,*00",
      "$GPRMC,123520,A,4807.100,N,01131.000,E,1-2,321.0,230394,,*00",  // malformed
  };
  for (const char* line : lines) {
    Parse(line);
    // The latitude differs from that of kExample, so a parser that dropped the whole sentence
    // would fail here.
    EXPECT_EQ(liveFix.y, NmeaToMapUnits(48071000, false)) << line;  // the position is taken
    EXPECT_EQ(liveFix.speedKmh, 40) << line;
    EXPECT_EQ(liveFix.speed, 40) << line;
    EXPECT_EQ(liveFix.course, 84) << line;
    EXPECT_EQ(liveFix.heading, 84) << line;
  }
}

// The lower-case "s" fails after the longitude has been stored, so x moves alone. The V status
// would drop a fix this far from the view centre, but valid stays 1: the sentence is given up
// before its status counts.
TEST_F(Parser, LongitudeStaysWhenTheLatitudeFails) {
  Parse(kExample);
  Parse("$GPRMC,123520,V,4807.038,s,01200.000,E,050.0,321.0,230394,,*00");
  EXPECT_EQ(liveFix.x, NmeaToMapUnits(12000000, true));
  EXPECT_EQ(liveFix.y, kExampleY);
  EXPECT_EQ(liveFix.valid, 1);
}

// With status A this sentence moves an existing fix but cannot create one: without a valid fix the
// coordinates just stored are zeroed again.
TEST_F(Parser, GeographicPositionNeverSetsTheFix) {
  Parse("$GPGLL,4807.038,N,01131.000,E,123519,A*00");
  EXPECT_EQ(liveFix.valid, 0);
  EXPECT_EQ(liveFix.x, 0);  // cleared by the post-step while not valid
  Parse(kExample);
  Parse("$GPGLL,4807.100,N,01131.000,E,123520,A*00");
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.y, NmeaToMapUnits(48071000, false));
  viewCentre = MapPoint{0, 0};
  Parse("$GPGLL,4807.100,N,01131.000,E,123521,V*00");
  // The fix lies millions of units from the centre, so status V drops it here just as in the
  // minimum sentence.
  EXPECT_EQ(liveFix.valid, 0);
}

TEST_F(Parser, SatelliteCyclesFillTheTable) {
  Parse("$GPGSV,3,1,12,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75");
  Parse("$GPGSV,3,2,12,15,10,100,,16,20,200,30,17,30,300,31,18,40,359,32*75");
  // A cycle ends with the message whose number equals the total, so after message 2 of 3 nothing
  // is counted yet.
  EXPECT_EQ(liveFix.gsvCycles, 0);
  Parse("$GPGSV,3,3,12,19,50,010,33,20,60,020,34,21,70,030,35,22,80,040,36*75");
  // Message 1 empties the table and each message appends up to four entries: 4, 8, then 12.
  EXPECT_EQ(satelliteCount, 12);
  EXPECT_EQ(liveFix.gsvCycles, 1);
  EXPECT_EQ(satellites[0].prn, 1);
  EXPECT_EQ(satellites[0].elevation, 40);
  EXPECT_EQ(satellites[0].azimuth, 83);
  EXPECT_EQ(satellites[0].snr, 46);
  EXPECT_EQ(satellites[4].prn, 15);
  EXPECT_EQ(satellites[4].snr, 0);  // not tracked
  EXPECT_EQ(satellites[11].prn, 22);
  // A cycle whose first message was lost appends until 16 entries.
  Parse("$GPGSV,3,2,12,31,10,100,20,32,20,200,30,33,30,300,31,34,40,359,32*75");
  Parse("$GPGSV,3,3,12,35,10,100,20,36,20,200,30,37,30,300,31,38,40,359,32*75");
  EXPECT_EQ(satelliteCount, 16);
  // Message 2 of the broken cycle filled places 12 to 15 with 31 to 34. Message 3 found the table
  // full, and its satellites were dropped, yet it still ended a cycle.
  EXPECT_EQ(satellites[15].prn, 34);
  EXPECT_EQ(liveFix.gsvCycles, 2);
  // The next complete cycle starts over.
  Parse("$GPGSV,1,1,02,40,10,100,20,41,20,200*75");
  EXPECT_EQ(satelliteCount, 2);
  EXPECT_EQ(satellites[1].prn, 41);
  // The last group stops before its signal field; a missing field reads as empty and so as 0, like
  // a satellite that is not tracked.
  EXPECT_EQ(satellites[1].snr, 0);
}

TEST_F(Parser, OneSentenceWithMoreSatellitesThanTheTableFillsItInOrder) {
  // 25 groups: the fields run far past the 16 the table takes.
  std::string line = "$GPGSV,1,1,25";
  // Each value depends on its group, so a shifted field would be noticed: group 16, the last one
  // taken, gives 16, 26, 112 and 36.
  for (int k = 1; k <= 25; k++)
    line += "," + std::to_string(k) + "," + std::to_string(k + 10) + "," + std::to_string(k * 7) +
            "," + std::to_string(k + 20);
  Parse(line.c_str());
  EXPECT_EQ(satelliteCount, 16);
  EXPECT_EQ(liveFix.gsvCycles, 1);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(satellites[i].prn, i + 1) << i;
    EXPECT_EQ(satellites[i].elevation, i + 11) << i;
    EXPECT_EQ(satellites[i].azimuth, (i + 1) * 7) << i;
    EXPECT_EQ(satellites[i].snr, i + 21) << i;
  }
}

TEST_F(Parser, TagsCutShortAreNoSentence) {
  // Lines that end inside the tag are read no further than their end.
  for (const char* line : {"$", "$G", "$GP", "$GPG", "$GPGS", "$GPGG", "$GPRM", "$GPRMC"}) {
    Parse(line);
    EXPECT_EQ(liveFix.x, 0) << line;
    EXPECT_EQ(satelliteCount, 0) << line;
  }
}

// The counter goes from 255 to 0, so a reader may test it for a change but not for growth. A
// single message 1 of 1 with no satellites still completes a cycle.
TEST_F(Parser, SatelliteCyclesWrap) {
  liveFix.gsvCycles = 255;
  Parse("$GPGSV,1,1,00*79");
  EXPECT_EQ(liveFix.gsvCycles, 0);
  EXPECT_EQ(satelliteCount, 0);
}

TEST_F(Parser, FieldsAreCutAndReadByTheDecimalRule) {
  // Room for eleven characters and the terminating zero; GetField cuts longer fields to that
  // length.
  char out[12];
  GetField("$GPXXX,123456789012345,b*12,c", 1, out);
  EXPECT_STREQ(out, "12345678901");
  // "*" ends a field as a comma does, which keeps the checksum out of the last value.
  GetField("$GPXXX,123456789012345,b*12,c", 2, out);
  EXPECT_STREQ(out, "b");
  GetField("$GPXXX,a", 0, out);
  EXPECT_STREQ(out, "$GPXXX");
  // A field beyond the end of the line is an empty string, not an error, so short sentences need
  // no check of their own.
  GetField("$GPXXX,a", 5, out);
  EXPECT_STREQ(out, "");
  struct Case {
    const char* field;
    int32_t asInt, asUInt;
  };
  // Spaces are skipped and the fraction is dropped. A minus is accepted while the value is still
  // 0, so "0-5" is -5, but after a digit other than 0 it makes the field malformed. Malformed
  // fields give -1, which cannot be told from a real -1. GetUInt turns negative results into 0,
  // and too large a number stops at 2147483647.
  const Case cases[] = {
      {"054.7", 54, 54}, {"", 0, 0},      {" 1 2 ", 12, 12}, {"-12", -12, 0},
      {"0-5", -5, 0},    {"5-1", -1, 0},  {"1.2.3", -1, 0},  {"1e3", -1, 0},
      {"--1", -1, 0},    {"99999999999", 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    std::string line = std::string("$GPXXX,") + c.field + ",end";
    EXPECT_EQ(GetInt(line.c_str(), 1), c.asInt) << c.field;
    EXPECT_EQ(GetUInt(line.c_str(), 1), c.asUInt) << c.field;
  }
}

TEST_F(Parser, TagsAreMatchedWithoutRegardToCase) {
  Parse("$GPrmc,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.x, kExampleX);
}

TEST_F(Parser, OtherSatelliteSystemsReadAsGps) {
  struct Case {
    const char* line;
    bool taken;
  };
  // The talkers GN, GL, GA, GB, BD and GQ are taken; GX, the proprietary sentence and the GSA type
  // are not. "$gnrmc" passes here because the parser is called directly; the framing insists on a
  // capital "G".
  const Case cases[] = {
      {"$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*6A", true},
      {"$GLRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$GARMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$GBRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$BDRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$GQRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$gnrmc,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"$GXRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", false},
      {"$PMGNST,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", false},
      {"$GPGSA,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", false},
  };
  for (const Case& c : cases) {
    // Starts each case from cleared globals; otherwise the fix of an accepted row would remain for
    // the refused rows after it.
    SetUp();
    Parse(c.line);
    EXPECT_EQ(liveFix.valid, c.taken ? 1 : 0) << c.line;
    EXPECT_EQ(liveFix.x, c.taken ? kExampleX : 0) << c.line;
  }
  SetUp();
  Parse("$GNGGA,092725.00,4717.11399,N,00833.91590,E,1,08,1.01,499.6,M,48.0,M,,*5B");
  EXPECT_EQ(liveFix.valid, 1);
  EXPECT_EQ(liveFix.altitude, 499);
  Parse("$BDGSV,1,1,02,201,40,083,46,202,17,308,41*75");
  EXPECT_EQ(satelliteCount, 2);
  EXPECT_EQ(satellites[0].prn, 201);
}

// ---------------------------------------------------------------------------
// Framing

class Framing : public Parser {
 protected:
  void SetUp() override {
    Parser::SetUp();
    static char buffer[kReceiveBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    gpsReceiver.buffer = buffer;
    gpsReceiver.writePos = 0;
    gpsReceiver.stopRequest = 0;
    // Starting from checking lets a test see the framing change the state to running.
    gpsReceiver.state = GpsChecking;
    seen.clear();
    // The lambda captures nothing and can reach only static members, which is why seen is static.
    // Being static it outlives a test, so SetUp clears it.
    sentenceObserver = [](const char* line) { seen.push_back(line); };
  }
  void TearDown() override {
    // The observer and the buffer belong to these tests; both are taken out so that later tests do
    // not write into them.
    sentenceObserver = nullptr;
    gpsReceiver.buffer = nullptr;
  }
  // One read's bytes: taken and framed; the framing's result.
  static bool Read(const std::string& bytes) {
    // Every byte must fit: a short count would mean that the test itself overran the buffer and
    // lost input.
    EXPECT_EQ(TakeBytes(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    return FrameSentences();
  }
  static std::vector<std::string> seen;
};
std::vector<std::string> Framing::seen;

TEST_F(Framing, CompleteLinesOnlyAndAcrossReads) {
  // The text before "$" is discarded and the unfinished line waits in the buffer. False means that
  // this pass completed no receiver sentence.
  EXPECT_FALSE(Read("junk$GPRMC,123519,A,4807.038,N,011"));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(Read("31.000,E,022.4,084.4,230394,003.1,W*6A\r\n$GPGSA,A,3\r"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::string(kExample));
  // A CR alone completes a line; the line end is not handed to the observer.
  EXPECT_EQ(seen[1], "$GPGSA,A,3");
  EXPECT_EQ(liveFix.x, kExampleX);
  EXPECT_EQ(gpsReceiver.state.load(), GpsRunning);
  EXPECT_EQ(gpsReceiver.writePos, 0);
}

TEST_F(Framing, OnlyAReadThatBeginsWithAReceiverSentenceCounts) {
  // The first sentence of the pass decides; the later one is parsed anyway.
  EXPECT_FALSE(Read("$PMGNST,02.12,3,T,534,05.0,+03327,00*40\r\n" + std::string(kExample) + "\r\n"));
  EXPECT_EQ(liveFix.valid, 1);
  // The proprietary line is not passed to the observer, but as the first sentence it makes the
  // pass return false although the fix after it was taken.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(Read("$gprmc,lower,case\r\n"));  // "G" must be a capital
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(Read("$GPGSA,A,3\r\n$PGRME,1\r\n"));
  EXPECT_TRUE(Read("$BDGSV,1,1,01,201,40,083,46\r\n"));
  EXPECT_EQ(satelliteCount, 1);
}

TEST_F(Framing, ZeroBytesBecomeHashes) {
  // The explicit length of 13 is needed because the zero byte would otherwise end the string. In
  // the buffer the same byte would cut the line short at "$GPGSA,A", hence its replacement.
  std::string line("$GPGSA,A\0,3\r\n", 13);
  EXPECT_TRUE(Read(line));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "$GPGSA,A#,3");
}

TEST_F(Framing, AFullBufferWithoutALineIsThrownAway) {
  std::string run(kReceiveUsable, 'x');
  // With a "$" but no line end the bytes look like a sentence still arriving, so the framing keeps
  // them and the buffer stays full.
  run[10] = '$';
  EXPECT_FALSE(Read(run));
  EXPECT_EQ(gpsReceiver.writePos, kReceiveUsable);
  // The next read finds the buffer full, empties it and goes on.
  EXPECT_TRUE(Read(std::string(kExample) + "\n"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(liveFix.x, kExampleX);
}

// Sentences are still framed and reported during a stop, but the state must not return to running,
// or the stop in progress would be hidden.
TEST_F(Framing, StopRequestKeepsTheStoppingState) {
  gpsReceiver.stopRequest = 1;
  gpsReceiver.state = GpsStopping;
  EXPECT_TRUE(Read(std::string(kExample) + "\n"));
  EXPECT_EQ(gpsReceiver.state.load(), GpsStopping);
  gpsReceiver.stopRequest = 0;
}

// ---------------------------------------------------------------------------
// The initialisation string

TEST(Initialisation, CarriesViewCentreAndTime) {
  // 40 degrees 7.407 minutes north, 74 degrees 7.407 minutes west.
  MapPoint centre{-NmeaToMapUnits(74074070, true), NmeaToMapUnits(40074070, false)};
  ASSERT_STREQ(LatLonText(centre.x, centre.y, false).c_str(), "N40.07.407 W74.07.407");
  // The date is written day, month, two-digit year, so 2004, 3, 5 becomes 050304, and the time 9,
  // 8, 7 becomes 090807. One map unit is about 0.0005 minutes of latitude, so a fourth decimal
  // cannot be recovered, and the expected coordinates end in 0.
  MapString s = InitialisationString(centre, 2004, 3, 5, 9, 8, 7);
  EXPECT_STREQ(s.c_str(),
               "$PRWIINIT,V,,,4007.4070,N,7407.4070,W,0,0,M,0,T,050304,090807\r\n\r\n"
               "DEZAVU\r\n\r\n");
  MapPoint south{NmeaToMapUnits(1234500, true), -NmeaToMapUnits(3510000, false)};
  // Degrees have no leading zeros: 1 degree 23.45 minutes is written 123.4500. The hemisphere
  // letters carry the sign, and the numbers stay positive.
  s = InitialisationString(south, 1999, 12, 31, 23, 59, 58);
  EXPECT_STREQ(s.c_str(),
               "$PRWIINIT,V,,,351.0000,S,123.4500,E,0,0,M,0,T,311299,235958\r\n\r\n"
               "DEZAVU\r\n\r\n")
      << LatLonText(south.x, south.y, false).c_str();
}

}  // namespace
