// nmeaplay: plays a recorded NMEA log into a pseudo-terminal at its recorded
// pace (or faster), so that the navigator can be driven by a real trip; or
// decodes a log with the navigator's own framing and parser.
//
//   nmeaplay LOG --pty PATH [--speed N] [--loop]
//   nmeaplay --decode LOG
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "platform/serial/serial.h"

namespace {

// Set by the signal handler, and also by Play itself when a write fails, so one flag ends both the
// line loop and the repeat loop.
std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted = true; }

int Usage() {
  std::fprintf(stderr,
               "usage: nmeaplay LOG --pty PATH [--speed N] [--loop]\n"
               "       nmeaplay --decode LOG\n");
  return 2;
}

// Reads in 64 KB chunks until fread returns nothing, then asks ferror whether that was the end or
// a failure. On a read error data keeps what came before it, so callers must check the result. An
// empty file counts as success.
bool ReadWholeFile(const char* path, std::string& data) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// ---------------------------------------------------------------------------
// --decode

long sentenceCount;
GpsFix lastPrinted;
// Minus one means that no row has been printed yet, which makes the first sentence print one
// whatever liveFix holds.
int32_t lastSatellites = -1;

// A degree of latitude is about 111111 map units, one of longitude about 85116 at every latitude;
// 5000000 units north give about 45.0 degrees.
double Degrees(int32_t units, bool longitude) {
  return double(units) * 100.0 / (longitude ? 8511605.0 : 11111111.0);
}

// Runs as the sentenceObserver while Decode feeds the log. Sentences that change nothing are still
// counted before the early return, so the first column tells at which sentence a change appeared.
void PrintChange(const char*) {
  sentenceCount++;
  bool changed = lastSatellites < 0 || liveFix.valid != lastPrinted.valid ||
                 liveFix.x != lastPrinted.x || liveFix.y != lastPrinted.y ||
                 liveFix.speedKmh != lastPrinted.speedKmh || liveFix.course != lastPrinted.course ||
                 liveFix.heading != lastPrinted.heading ||
                 liveFix.altitude != lastPrinted.altitude || satelliteCount != lastSatellites;
  if (!changed) return;
  lastPrinted = liveFix;
  lastSatellites = satelliteCount;
  int heading = liveFix.heading == kNoHeading ? -1 : int(liveFix.heading);
  std::printf("%ld %d %.6f %.6f %d %d %d %d %d\n", sentenceCount, int(liveFix.valid),
              Degrees(liveFix.y, false), Degrees(liveFix.x, true), int(liveFix.speedKmh),
              int(liveFix.course), heading, int(liveFix.altitude), int(satelliteCount));
}

int Decode(const char* path) {
  std::string data;
  if (!ReadWholeFile(path, data)) {
    std::fprintf(stderr, "nmeaplay: cannot read %s\n", path);
    return 1;
  }
  settings.useMetric = 1;
  liveFix.heading = kNoHeading;
  std::printf("# sentence valid latitude longitude speedKmh course heading altitude satellites\n");
  // Must be set before FeedBytes, since the rows are printed from inside that call.
  sentenceObserver = PrintChange;
  FeedBytes(data.data(), int64_t(data.size()));
  sentenceObserver = nullptr;
  return 0;
}

// ---------------------------------------------------------------------------
// Playing

// Time of day in milliseconds from the sentence's time field, or -1.
long SentenceTime(const std::string& line) {
  // Seven characters cover the dollar sign, two of talker, three of type and one more, so the
  // substr below stays inside the line.
  if (line.size() < 7 || line[0] != '$' || !KnownTalker(line.c_str())) return -1;
  std::string type = line.substr(3, 3);
  int field;
  if (type == "RMC" || type == "GGA" || type == "ZDA" || type == "GNS")
    field = 1;
  else if (type == "GLL")
    field = 5;
  else
    return -1;
  char text[12];
  GetField(line.c_str(), field, text);
  if (std::strlen(text) < 6) return -1;
  for (int i = 0; i < 6; i++)
    if (text[i] < '0' || text[i] > '9') return -1;
  long h = (text[0] - '0') * 10 + (text[1] - '0');
  long m = (text[2] - '0') * 10 + (text[3] - '0');
  long s = (text[4] - '0') * 10 + (text[5] - '0');
  long ms = 0;
  // With exactly six digits text[6] is the terminating zero and the fraction stays 0.
  if (text[6] == '.') {
    // The first digit counts hundreds of milliseconds: ".25" gives 200 + 50 = 250. Digits after
    // the third are dropped as scale reaches 0.
    long scale = 100;
    for (int i = 7; text[i] >= '0' && text[i] <= '9' && scale > 0; i++, scale /= 10)
      ms += (text[i] - '0') * scale;
  }
  // Second 60 is let through for leap seconds.
  if (h > 23 || m > 59 || s > 60) return -1;
  return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// A gap longer than this (a cut in the log, a clock glitch) plays as this.
const long kLongestGapMs = 10000;

int Play(const char* path, const char* link, double speed, bool loop) {
  std::string data;
  if (!ReadWholeFile(path, data)) {
    std::fprintf(stderr, "nmeaplay: cannot read %s\n", path);
    return 1;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;  // comments of the log's recorder
    lines.push_back(line);
  }
  if (lines.empty()) {
    std::fprintf(stderr, "nmeaplay: no sentences in %s\n", path);
    return 1;
  }
  platform::PseudoTerminal* pty = platform::OpenPseudoTerminal(link);
  if (!pty) {
    std::fprintf(stderr, "nmeaplay: cannot create the terminal %s\n", link);
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::fprintf(stderr, "nmeaplay: playing %s on %s\n", path, link);
  int result = 0;
  do {
    // Forgotten at the start of each pass, so the jump from the log's last time back to its first
    // is not taken for a gap.
    long previous = -1;
    for (const std::string& line : lines) {
      if (interrupted) break;
      long t = SentenceTime(line);
      // Sentences without a time, such as GSA and GSV, go out right behind the one before them and
      // leave previous alone.
      if (t >= 0) {
        if (previous >= 0 && t != previous) {
          long gap = t - previous;
          // From 23:59:59 to 00:00:00 the gap is -86399000 ms, which becomes 1000. A smaller step
          // back stays negative and plays without a wait.
          if (gap < -12L * 3600 * 1000) gap += 24L * 3600 * 1000;  // past midnight
          if (gap > kLongestGapMs) gap = kLongestGapMs;
          // The cap applies to log time, before the division: at speed 4 the longest wait is 2500
          // ms.
          if (gap > 0) platform::WaitPseudoTerminal(pty, uint32_t(double(gap) / speed));
        }
        previous = t;
      }
      // The line ends were stripped while splitting, so each sentence leaves with CR LF even if
      // the log had bare LF.
      std::string out = line + "\r\n";
      if (!platform::WritePseudoTerminal(pty, out.data(), int32_t(out.size()))) {
        std::fprintf(stderr, "nmeaplay: cannot write to %s\n", link);
        result = 1;
        // Leaves by the same way as a signal: no further lines, no repeat and no final wait, but
        // the terminal is still closed.
        interrupted = true;
      }
    }
    if (!interrupted && loop) platform::WaitPseudoTerminal(pty, uint32_t(1000 / speed));
  } while (loop && !interrupted);
  // Let the reader take the last sentences before the terminal goes away.
  if (!interrupted) platform::WaitPseudoTerminal(pty, 500);
  platform::ClosePseudoTerminal(pty);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) return Decode(argv[2]);
  const char* log = nullptr;
  const char* link = nullptr;
  double speed = 1;
  bool loop = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--pty" && i + 1 < argc) {
      link = argv[++i];
    } else if (a == "--speed" && i + 1 < argc) {
      char* end = nullptr;
      speed = std::strtod(argv[++i], &end);
      // Written as !(speed > 0) so that NaN is refused too; an empty argument parses as 0 and
      // fails here as well.
      if (!end || *end || !(speed > 0) || speed > 1e6) return Usage();
    } else if (a == "--loop") {
      loop = true;
    } else if (!a.empty() && a[0] != '-' && !log) {
      log = argv[i];
    } else {
      return Usage();
    }
  }
  if (!log || !link) return Usage();
  return Play(log, link, speed, loop);
}
