// Speech text: cardinal and ordinal numbers, digit strings, clock times,
// distances with their units, and free text or street names made speakable.
#include <cstring>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "core/settings.h"
#include "speech/speech.h"

namespace {

const char* const kOnes[10] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
const char* const kTeens[10] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. Entries 0 and 1 stay empty because values below 20 are spoken from
// the other tables before this one is reached.
const char* const kTens[10] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kOrdinalOnes[10] = {"zeroth", "first", "second",  "third",  "fourth",
                                      "fifth",  "sixth", "seventh", "eighth", "ninth"};
const char* const kOrdinalTeens[10] = {"tenth",     "eleventh",  "twelfth",     "thirteenth", "fourteenth",
                                       "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char* const kOrdinalTens[10] = {"",         "",          "twentieth", "thirtieth", "fortieth",
                                      "fiftieth", "sixtieth",  "seventieth", "eightieth", "ninetieth"};
const char* const kOrdinalSuffixes[4] = {"st", "nd", "rd", "th"};

// The tens part of 20-99, cardinal or ordinal. Tens words before 2, 4, 5, 6,
// 7 and 9 are joined to the units word ("~twenty four").
void SayTensPart(MapString& out, int32_t n, bool ordinal) {
  int32_t t = n / 10, u = n % 10;
  // A round ordinal such as 40 is the single word "fortieth". A round cardinal goes on below,
  // where the units word is left out.
  if (u == 0 && ordinal) {
    out.AppendWord(kOrdinalTens[t]);
    return;
  }
  if (u == 2 || u == 4 || u == 5 || u == 6 || u == 7 || u == 9) {
    out.AppendSpace();
    out.AppendChar('~');
    out.Append(kTens[t]);
  } else {
    out.AppendWord(kTens[t]);
  }
  if (u != 0) out.AppendWord(ordinal ? kOrdinalOnes[u] : kOnes[u]);
}

// Works from the largest part down, recursing for the count of thousands or hundreds and looping
// on the remainder. 12345 says "twelve", "thousand", then 345 gives "three", "hundred", "~forty
// five".
void SayNumber64(MapString& out, int64_t n) {
  if (n < 0) {
    out.AppendWord("minus");
    // The callers pass values widened from 32 bits, so even the lowest int32_t can be negated here
    // without overflow.
    n = -n;
  }
  for (;;) {
    if (n < 10) {
      out.AppendWord(kOnes[n]);
      return;
    }
    if (n < 20) {
      out.AppendWord(kTeens[n - 10]);
      return;
    }
    if (n < 100) {
      SayTensPart(out, int32_t(n), false);
      return;
    }
    if (n < 1000) {
      SayNumber64(out, n / 100);
      out.AppendWord("hundred");
      n %= 100;
    } else {
      SayNumber64(out, n / 1000);
      out.AppendWord("thousand");
      n %= 1000;
    }
    // Exact hundreds and thousands end here; otherwise 300 would finish with "zero". A plain 0 has
    // already been spoken by the first test.
    if (n == 0) return;
  }
}

// Zero is read as "o", as in house numbers and clock times. A character that is not a digit adds
// nothing.
void SayDigit(MapString& out, char c) {
  if (c == '0')
    out.AppendWord("o");
  else if (c >= '1' && c <= '9')
    out.AppendWord(kOnes[c - '0']);
}

// "45" is read as a number, "05" as "o five" and "00" as "o o".
void SayTwoDigits(MapString& out, const char* d) {
  if (d[0] != '0') {
    SayNumber(out, (d[0] - '0') * 10 + (d[1] - '0'));
  } else {
    out.AppendWord("o");
    SayDigit(out, d[1]);
  }
}

// Reads two pairs, so "1205" is "twelve o five". When the second digit is zero the first pair is
// read digit by digit: "2045" gives "two o", then "forty five".
void SayFourDigits(MapString& out, const char* d) {
  if (d[1] != '0') {
    SayTwoDigits(out, d);
  } else {
    SayDigit(out, d[0]);
    out.AppendWord("o");
  }
  SayTwoDigits(out, d + 2);
}

// ---------------------------------------------------------------------------
// Tokens of free text.

enum TokenKind : uint8_t { kWord, kNumber, kSpace, kMark };

// start and length index the lower-cased copy of the text, not the source. The replacement is
// borrowed constant text and is not freed.
struct Token {
  TokenKind kind;
  bool ordinal;   // a number that became an ordinal
  bool dropped;   // an ordinal suffix
  bool spelled;   // a word spoken letter by letter
  int32_t start, length;
  const char* replacement;  // a street word's spoken form, "saint", "doctor"
};

// Runs of spaces and single marks use up tokens too; text beyond the last token is not spoken.
enum { kMaxTokens = 40 };

// Expects lower-cased text. The parameter must be unsigned: accented letters are bytes from 192
// up, which would be negative in a signed char.
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || c >= 192; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

bool TokenIs(const char* text, const Token& t, const char* word) {
  return int32_t(std::strlen(word)) == t.length && std::memcmp(text + t.start, word, size_t(t.length)) == 0;
}

// Saturates at the largest int32_t, so a long ordinal cannot wrap and the cast in the caller keeps
// its value. The check in each round also keeps the 64-bit product small.
uint32_t NumberValue(const char* text, const Token& t) {
  uint64_t v = 0;
  for (int32_t i = 0; i < t.length; ++i) {
    v = v * 10 + uint32_t(text[t.start + i] - '0');
    if (v > 2147483647u) return 2147483647u;
  }
  return uint32_t(v);
}

}  // namespace

// ---------------------------------------------------------------------------

#include "speech/streetwords.inc"

void SayNumber(MapString& out, int32_t n) { SayNumber64(out, n); }

// Only the last word spoken takes the ordinal form; what precedes it is cardinal. 121 says "one",
// "hundred", then 21 gives "twenty first".
void SayOrdinal(MapString& out, uint32_t n) {
  for (;;) {
    if (n < 10) {
      out.AppendWord(kOrdinalOnes[n]);
      return;
    }
    if (n < 20) {
      out.AppendWord(kOrdinalTeens[n - 10]);
      return;
    }
    if (n < 100) {
      SayTensPart(out, int32_t(n), true);
      return;
    }
    if (n < 1000) {
      SayNumber64(out, n / 100);
      // Tested before the remainder is taken, so 300 becomes "three hundredth" and a zero
      // remainder never loops round to "zeroth".
      if (n % 100 == 0) {
        out.AppendWord("hundredth");
        return;
      }
      out.AppendWord("hundred");
      n %= 100;
    } else {
      SayNumber64(out, n / 1000);
      if (n % 1000 == 0) {
        // Whole thousands: "two thousandth".
        out.AppendWord("thousandth");
        return;
      }
      out.AppendWord("thousand");
      n %= 1000;
    }
  }
}

// Groups up to five digits the way house and route numbers are read: "12345" is "one", "twenty
// three", "forty five". Longer strings go digit by digit. Exactly count characters are read, so no
// terminator is needed.
void SayDigits(MapString& out, const char* d, int32_t count) {
  switch (count) {
    case 0:
      return;
    case 1:
      SayDigit(out, d[0]);
      return;
    case 2:
      SayTwoDigits(out, d);
      return;
    case 3:
      SayDigit(out, d[0]);
      SayTwoDigits(out, d + 1);
      return;
    case 4:
      SayFourDigits(out, d);
      return;
    case 5:
      SayDigit(out, d[0]);
      SayFourDigits(out, d + 1);
      return;
    default:
      for (int32_t i = 0; i < count; ++i) SayDigit(out, d[i]);
  }
}

void SayTimeOfDay(MapString& out, int64_t seconds) {
  int64_t s = seconds % 86400;
  // The remainder takes the sign of its operand, so a time before midnight is moved up a day: -60
  // becomes 86340, spoken as 11:59.
  if (s < 0) s += 86400;
  int32_t m = int32_t(s / 60);
  // Folds to a twelve-hour clock. Midnight and noon both leave hour 0, which is spoken as twelve.
  if (m >= 720) m -= 720;
  int32_t hours = m / 60, minutes = m % 60;
  SayNumber(out, hours == 0 ? 12 : hours);
  if (minutes == 0) {
    out.AppendWord("oclock");
  } else {
    char two[2] = {char('0' + minutes / 10), char('0' + minutes % 10)};
    SayDigits(out, two, 2);
  }
}

void SayRoundedTen(MapString& out, int32_t n) { SayNumber64(out, ((int64_t(n) + 5) / 10) * 10); }

// Takes a value in tenths: 7 is "point seven", 15 is "one point five", and a negative value counts
// as zero.
void SayTenths(MapString& out, int32_t v) {
  if (v < 0) v = 0;
  int32_t w = v / 10, f = v % 10;
  // From twenty units up the fraction is rounded away, halves upward: 204 is "twenty", 205 "twenty
  // one".
  if (w >= 20) {
    if (f >= 5) ++w;
    f = 0;
  }
  if (w == 0 && v != 0) {
    out.AppendWord("point");
    SayNumber(out, f);
    return;
  }
  SayNumber(out, w);
  // A zero fraction is left out except after one: 20 is "two", but 10 is "one point zero".
  if (!(f == 0 && w != 1)) {
    out.AppendWord("point");
    SayNumber(out, f);
  }
}

void SayDistanceIn(MapString& out, int32_t metres, bool metric) {
  if (!metric) {
    int32_t feet = int32_t(int64_t(metres) * 328 / 100);
    // 528 feet are a tenth of a mile, and adding 264 rounds to the nearest tenth. The switch at
    // 792 feet, one and a half tenths, means the smallest distance in miles is "point two".
    if (feet >= 792) {
      SayTenths(out, (feet + 264) / 528);
      out.AppendWord("miles");
    } else {
      SayRoundedTen(out, feet);
      out.AppendWord("feet");
    }
  } else if (metres > 500) {
    SayTenths(out, int32_t((int64_t(metres) + 50) / 100));
    out.AppendWord("kilometers");
  } else if (metres >= 50) {
    SayRoundedTen(out, metres);
    out.AppendWord("meters");
  } else {
    SayNumber(out, metres);
    out.AppendWord("meters");
  }
}

void SayDistance(MapString& out, int32_t metres) { SayDistanceIn(out, metres, settings.useMetric != 0); }

// Bisection, so the table must stay sorted in the order CompareNoCase uses; an entry out of place
// may not be found.
int32_t FindStreetWord(const char* word) {
  int32_t lo = 0, hi = kStreetWordCount - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int c = CompareNoCase(streetWords[mid].word, word);
    if (c == 0) return streetWords[mid].group;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

const char* StreetWordText(int32_t group) {
  if (group < 0 || group >= kStreetWordGroups) return "";
  return kStreetWordSpoken[group];
}

// Appends to out without clearing it. The text is cut into tokens, a first pass marks how each is
// to be spoken, and a second speaks them; two passes are needed because a suffix changes the
// number before it and later words decide how an abbreviation is read. "5th & Main" becomes "fifth
// and main".
void NormaliseForSpeech(MapString& out, const char* source, bool streetMode) {
  // Lower case, without apostrophes.
  int32_t sourceLength = int32_t(std::strlen(source));
  char* text = static_cast<char*>(Allocate(size_t(sourceLength) + 1));
  int32_t n = 0;
  for (const char* p = source; *p; ++p) {
    char c = *p;
    // Dropping the apostrophe joins both sides into one word, and the copy never outgrows the
    // source length.
    if (c == '\'') continue;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    text[n++] = c;
  }
  text[n] = 0;

  // Tokens.
  Token tokens[kMaxTokens];
  int32_t count = 0;
  for (int32_t i = 0; i < n && count < kMaxTokens;) {
    uint8_t c = uint8_t(text[i]);
    Token t{kMark, false, false, false, i, 1, nullptr};
    if (IsLetter(c)) {
      t.kind = kWord;
      while (i + t.length < n && IsLetter(uint8_t(text[i + t.length]))) ++t.length;
    } else if (IsDigit(c)) {
      t.kind = kNumber;
      while (i + t.length < n && IsDigit(uint8_t(text[i + t.length]))) ++t.length;
    } else if (c == ' ') {
      t.kind = kSpace;
      while (i + t.length < n && text[i + t.length] == ' ') ++t.length;
    }
    tokens[count++] = t;
    i += t.length;
  }

  // First pass: ordinal suffixes, spelled words, street words.
  int32_t number = -1;
  char word[64];
  for (int32_t i = 0; i < count; ++i) {
    Token& t = tokens[i];
    if (t.kind == kNumber) {
      number = i;
      continue;
    }
    // Spaces keep the pending number, so "5 th" works like "5th". A mark or another word clears
    // it.
    if (t.kind == kSpace) continue;
    if (t.kind == kMark) {
      number = -1;
      continue;
    }
    bool suffix = false;
    for (const char* s : kOrdinalSuffixes) suffix = suffix || TokenIs(text, t, s);
    if (number >= 0 && suffix) {
      t.dropped = true;
      tokens[number].ordinal = true;
      number = -1;
      continue;
    }
    number = -1;
    if (!streetMode) continue;
    int32_t next = i + 1;
    while (next < count && (tokens[next].kind == kSpace || tokens[next].kind == kMark)) ++next;
    // A two-letter word before a number is spelled, even across spaces and marks: "US-50" gives "u
    // s fifty". This precedes the table lookup, so it also applies to abbreviations listed there.
    if (t.length == 2 && next < count && tokens[next].kind == kNumber) {
      t.spelled = true;
      continue;
    }
    int32_t length = t.length < 63 ? t.length : 63;
    std::memcpy(word, text + t.start, size_t(length));
    word[length] = 0;
    int32_t group = t.length <= 63 ? FindStreetWord(word) : -1;
    if (group >= 0) {
      t.replacement = StreetWordText(group);
      // A two-letter abbreviation of these groups is a title when another word follows before any
      // slash, as in "st james". At the end of a name, or before the slash of an intersection, it
      // keeps the table's form.
      if (t.length == 2 && (group == 50 || group == 13)) {
        for (int32_t k = i + 1; k < count; ++k) {
          if (tokens[k].kind == kMark && text[tokens[k].start] == '/') break;
          if (tokens[k].kind == kWord) {
            t.replacement = group == 50 ? "saint" : "doctor";
            break;
          }
        }
      }
      continue;
    }
    // Only a number directly attached counts here, as in "abc12". IsPronounceable may load the
    // voice data, and it rejects single letters.
    bool numberFollows = i + 1 < count && tokens[i + 1].kind == kNumber;
    if (numberFollows || !IsPronounceable(word)) t.spelled = true;
  }

  // Second pass: the speech text.
  for (int32_t i = 0; i < count; ++i) {
    const Token& t = tokens[i];
    const char* at = text + t.start;
    switch (t.kind) {
      case kWord:
        if (t.dropped) break;
        if (t.replacement) {
          out.AppendWord(t.replacement);
        } else if (t.spelled) {
          for (int32_t k = 0; k < t.length; ++k) {
            out.AppendSpace();
            out.AppendChar(at[k]);
          }
        } else {
          out.AppendSpace();
          for (int32_t k = 0; k < t.length; ++k) out.AppendChar(at[k]);
        }
        break;
      case kNumber:
        // Ordinals come first so that "5th" stays "fifth" in street mode. Otherwise "1205" is
        // "twelve o five" in street mode and a full cardinal elsewhere; up to nine digits always
        // fit an int32_t.
        if (t.ordinal)
          SayOrdinal(out, NumberValue(text, t));
        else if (streetMode || t.length > 9)
          SayDigits(out, at, t.length);
        else
          SayNumber(out, int32_t(NumberValue(text, t)));
        break;
      case kMark:
        if (*at == '&') {
          out.AppendWord("and");
        } else if (*at == ',') {
          out.AppendChar(',');
        } else if (*at == '.') {
          // "3.5" says "point"; any other full stop becomes a pause, like a comma.
          if (i + 1 < count && tokens[i + 1].kind == kNumber)
            out.AppendWord("point");
          else
            out.AppendChar(',');
        } else if (*at == '/') {
          out.AppendWord("slash");
        }
        break;
      case kSpace:
        break;
    }
  }
  FreeBlock(text);
}
