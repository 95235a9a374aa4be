// Speech text: numbers, digit strings, times, distances and the normalisation
// of names and running text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mapstring.h"
#include "core/settings.h"
#include "speech/speech.h"
#include "tests/speech/voicefixture.h"

namespace {

// Checks the exact text that the Say functions and NormaliseForSpeech write into a MapString, from
// tables of inputs and expected strings. The fixture's voice image is built once for the suite,
// installed before each test and reset after it, so no test relies on voice state left by another.
// Table rows run through one loop that starts each case with an empty output string. The last test
// checks the street-word table directly: its sort order, the lookup from word to group and the
// text spoken for a group.
std::string Text(const MapString& s) { return s.c_str(); }

// A lambda without captures converts to a plain function pointer, so each row can hold its own
// call with its own arguments. A lambda that captured something would not compile here.
struct Case {
  const char* name;
  void (*say)(MapString&);
  const char* expected;  // with its leading space
};

// SetUp uses ASSERT_TRUE, so if the image is refused the body of the test does not run, while
// TearDown still resets the voice. The pointer is null until SetUpTestSuite has run.
class SpeechText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image = new std::vector<uint8_t>(fixture::TestVoiceImage());
  }
  void SetUp() override { ASSERT_TRUE(UseVoiceImage(image->data(), uint32_t(image->size()))); }
  void TearDown() override { ResetVoice(); }
  static std::vector<uint8_t>* image;
};
std::vector<uint8_t>* SpeechText::image = nullptr;

// The rows sit on edges. Thousands nest, so 2000000 is "two thousand thousand", and INT32_MIN is
// there because its magnitude does not fit in an int32_t. Digit strings are paired from the right:
// 12345 splits into 1, 23 and 45. Times drop seconds and whole days. 241 m is 0.1497 mile and
// still spoken in feet, 790 after rounding to ten; 242 m is 0.1504 mile and becomes "point two
// miles". 1250 m is 12.5 tenths of a kilometer, spoken as 1.3.
TEST_F(SpeechText, NumbersDigitsTimesAndDistances) {
  const Case cases[] = {
      {"0", [](MapString& o) { SayNumber(o, 0); }, " zero"},
      {"-7", [](MapString& o) { SayNumber(o, -7); }, " minus seven"},
      {"1005", [](MapString& o) { SayNumber(o, 1005); }, " one thousand five"},
      {"1100", [](MapString& o) { SayNumber(o, 1100); }, " one thousand one hundred"},
      {"105", [](MapString& o) { SayNumber(o, 105); }, " one hundred five"},
      {"21", [](MapString& o) { SayNumber(o, 21); }, " twenty one"},
      {"24", [](MapString& o) { SayNumber(o, 24); }, " ~twenty four"},
      {"90", [](MapString& o) { SayNumber(o, 90); }, " ninety"},
      {"2000000", [](MapString& o) { SayNumber(o, 2000000); }, " two thousand thousand"},
      {"min", [](MapString& o) { SayNumber(o, INT32_MIN); },
       " minus two thousand one hundred ~forty seven thousand four hundred eighty three thousand six hundred forty eight"},
      {"ord 40", [](MapString& o) { SayOrdinal(o, 40); }, " fortieth"},
      {"ord 112", [](MapString& o) { SayOrdinal(o, 112); }, " one hundred twelfth"},
      {"ord 22", [](MapString& o) { SayOrdinal(o, 22); }, " ~twenty second"},
      {"ord 101", [](MapString& o) { SayOrdinal(o, 101); }, " one hundred first"},
      {"ord 300", [](MapString& o) { SayOrdinal(o, 300); }, " three hundredth"},
      {"ord 2000", [](MapString& o) { SayOrdinal(o, 2000); }, " two thousandth"},
      {"ord 1003", [](MapString& o) { SayOrdinal(o, 1003); }, " one thousand third"},
      {"digits 4021", [](MapString& o) { SayDigits(o, "4021", 4); }, " four o twenty one"},
      // Only units of 2, 4, 5, 6, 7 and 9 join the tens word.
      {"digits 4321", [](MapString& o) { SayDigits(o, "4321", 4); }, " forty three twenty one"},
      {"digits 1900", [](MapString& o) { SayDigits(o, "1900", 4); }, " nineteen o o"},
      {"digits 2005", [](MapString& o) { SayDigits(o, "2005", 4); }, " two o o five"},
      {"digits 05", [](MapString& o) { SayDigits(o, "05", 2); }, " o five"},
      {"digits 10", [](MapString& o) { SayDigits(o, "10", 2); }, " ten"},
      {"digits 305", [](MapString& o) { SayDigits(o, "305", 3); }, " three o five"},
      {"digits 12345", [](MapString& o) { SayDigits(o, "12345", 5); }, " one twenty three ~forty five"},
      {"digits 102030", [](MapString& o) { SayDigits(o, "102030", 6); }, " one o two o three o"},
      {"digits none", [](MapString& o) { SayDigits(o, "123", 0); }, ""},
      {"13:05", [](MapString& o) { SayTimeOfDay(o, 13 * 3600 + 5 * 60 + 59); }, " one o five"},
      {"00:00", [](MapString& o) { SayTimeOfDay(o, 0); }, " twelve oclock"},
      {"21:30", [](MapString& o) { SayTimeOfDay(o, 86400LL * 5 + 21 * 3600 + 30 * 60); }, " nine thirty"},
      {"12:45", [](MapString& o) { SayTimeOfDay(o, 12 * 3600 + 45 * 60); }, " twelve ~forty five"},
      {"tenths 0", [](MapString& o) { SayTenths(o, 0); }, " zero"},
      {"tenths 5", [](MapString& o) { SayTenths(o, 5); }, " point five"},
      {"tenths 10", [](MapString& o) { SayTenths(o, 10); }, " one point zero"},
      {"tenths 20", [](MapString& o) { SayTenths(o, 20); }, " two"},
      {"tenths 25", [](MapString& o) { SayTenths(o, 25); }, " two point five"},
      {"tenths 205", [](MapString& o) { SayTenths(o, 205); }, " twenty one"},
      {"rounded 495", [](MapString& o) { SayRoundedTen(o, 495); }, " five hundred"},
      {"1609 m imperial", [](MapString& o) { SayDistanceIn(o, 1609, false); }, " one point zero miles"},
      {"150 m imperial", [](MapString& o) { SayDistanceIn(o, 150, false); }, " four hundred ninety feet"},
      {"241 m imperial", [](MapString& o) { SayDistanceIn(o, 241, false); }, " seven hundred ninety feet"},
      {"242 m imperial", [](MapString& o) { SayDistanceIn(o, 242, false); }, " point two miles"},
      {"30 m metric", [](MapString& o) { SayDistanceIn(o, 30, true); }, " thirty meters"},
      {"49 m metric", [](MapString& o) { SayDistanceIn(o, 49, true); }, " ~forty nine meters"},
      {"500 m metric", [](MapString& o) { SayDistanceIn(o, 500, true); }, " five hundred meters"},
      {"1250 m metric", [](MapString& o) { SayDistanceIn(o, 1250, true); }, " one point three kilometers"},
      {"25 km metric", [](MapString& o) { SayDistanceIn(o, 25049, true); }, " ~twenty five kilometers"},
  };
  for (const Case& c : cases) {
    MapString out;
    c.say(out);
    // Text returns a std::string, so the comparison is by characters and not by address.
    EXPECT_EQ(Text(out), c.expected) << c.name;
  }
}

// The same 30 m is spoken under both settings: it is 98.4 feet, rounded to "one hundred feet", and
// "thirty meters" in metric.
TEST_F(SpeechText, DistanceFollowsTheMetricSetting) {
  // The settings object is global, so the old value is kept here and put back before the checks,
  // or later tests would run with metric units.
  uint8_t saved = settings.useMetric;
  MapString imperial, metric;
  settings.useMetric = 0;
  SayDistance(imperial, 30);
  settings.useMetric = 1;
  SayDistance(metric, 30);
  settings.useMetric = saved;
  EXPECT_EQ(Text(imperial), " one hundred feet");
  EXPECT_EQ(Text(metric), " thirty meters");
}

// The street flag changes the reading. With it, Ave becomes "Avenue" and 1234 is read in pairs as
// "twelve ~thirty four"; without it, Ave is only put in lower case and 1234 is read as a full
// number.
TEST_F(SpeechText, NormalisesNamesAndRunningText) {
  struct Norm {
    const char* text;
    bool street;
    const char* expected;
  };
  // Position decides some words: St is "saint" before a name but "Street" after one, also when a
  // slash follows. Words taken from the street table keep their capitals, the others come out in
  // lower case. A full stop between digits is spoken as "point", while one at the end of a
  // sentence becomes a comma.
  const Norm cases[] = {
      {"N Main St", true, " North main Street"},
      {"St Johns Ave", true, " saint johns Avenue"},
      {"Main St/Oak Ave", true, " main Street slash oak Avenue"},
      {"Dr King Blvd", true, " doctor king Boulevard"},
      {"5th Ave", true, " fifth Avenue"},
      {"5 th Ave", true, " fifth Avenue"},
      {"5th Ave", false, " fifth ave"},
      {"21st St", true, " twenty first Street"},
      {"24TH STREET", true, " ~twenty fourth Street"},
      {"CR 25", true, " c r ~twenty five"},
      {"I95", true, " i ~ninety five"},
      {"Xz Road", true, " x z Road"},
      {"Ok Road", true, " ok Road"},
      {"1234 Oak", true, " twelve ~thirty four oak"},
      {"1234 oak", false, " one thousand two hundred ~thirty four oak"},
      {"Tom's & Jerry's", false, " toms and jerrys"},
      {"Exit 3.5, then", false, " exit three point five, then"},
      {"Halt. Go", false, " halt, go"},
      {"FM Rd 1960", true, " f m r d nineteen sixty"},
      {"Tfwy", true, " Tfwy"},
      {"Thruway Trl", true, " Throughway Trail"},
      {"a-b", false, " a b"},
      {"", true, ""},
  };
  for (const Norm& c : cases) {
    MapString out;
    NormaliseForSpeech(out, c.text, c.street);
    EXPECT_EQ(Text(out), c.expected) << c.text;
  }
}

// The words run from "ax" to "yx". Only the first 20, up to "tx", are expected: with the space
// after each they make the forty tokens. As the street flag is false, pairs without a vowel such
// as "bx" are not spelled out, so the expected text is the words themselves.
TEST_F(SpeechText, TextBeyondFortyTokensIsNotSpoken) {
  std::string text, expected;
  for (int i = 0; i < 25; ++i) {
    std::string w(1, char('a' + i));
    w += "x";
    text += w + " ";
    if (i < 20) expected += " " + w;
  }
  MapString out;
  NormaliseForSpeech(out, text.c_str(), false);
  EXPECT_EQ(Text(out), expected);
}

TEST_F(SpeechText, StreetWordTable) {
  // Each word must be strictly less than its successor when case is ignored, so two entries that
  // differ only in case fail as well as a wrong order.
  for (int i = 1; i < kStreetWordCount; ++i)
    EXPECT_LT(CompareNoCase(streetWords[i - 1].word, streetWords[i].word), 0) << streetWords[i].word;
  // Every member finds its group, whatever its case.
  for (const StreetWord& w : streetWords) {
    std::string upper = w.word;
    // Only a to z are shifted, by the ASCII distance of 32 ('a' 97 becomes 'A' 65); other
    // characters stay as they are.
    for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(FindStreetWord(upper.c_str()), w.group) << w.word;
  }
  // A word outside the table gives -1, and so does an empty string.
  EXPECT_EQ(FindStreetWord("main"), -1);
  EXPECT_EQ(FindStreetWord(""), -1);
  struct Spoken {
    int group;
    const char* text;
  };
  // The spoken text need not be a full word: group 2 gives "Avenue", but group 12 gives "Cv" and
  // group 16 "FMRd".
  const Spoken spoken[] = {{2, "Avenue"}, {12, "Cv"}, {16, "FMRd"}, {26, "O"},        {42, "SO"},
                           {50, "Street"}, {54, "Throughway"}, {64, "West"}, {27, "Overpass"}};
  for (const Spoken& s : spoken) EXPECT_STREQ(StreetWordText(s.group), s.text);
}

}  // namespace
