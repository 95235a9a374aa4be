/*
 * Keeps the track in one fixed-size memory-mapped file: a chain of segments, each a header with
 * start time, start position and bounding box, followed by eight-byte points that store only the
 * step from the point before. EnsureLogOpen must have mapped a log before anything else works on
 * it; LogPosition then appends at trackLog.used and drops the oldest segments when room runs out.
 * Trips, text, GPX, playback and drawing read through PointAt, whose cursors sum the steps
 * forward. Cursors hold byte offsets, so whatever moves or replaces the data must call
 * ForgetCursors. Playback reads on the reader thread with a cursor of its own, and has to be
 * stopped before the log is closed.
 */
#include "gps/tracklog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/raster.h"
#include "display/render.h"
#include "display/view.h"
#include "gps/navtexts.h"
#include "gps/receiver.h"
#include "platform/base/clock.h"

TrackLog trackLog;
TrackLogHooks trackLogHooks;

namespace {

// Segment header fields.
uint32_t SegmentLength(const uint8_t* base, uint32_t at) { return GetLE16(base + at); }
uint32_t SegmentCount(const uint8_t* base, uint32_t at) { return GetLE16(base + at + 2); }
uint32_t SegmentStart(const uint8_t* base, uint32_t at) { return GetLE32(base + at + 4); }
int32_t SegmentField(const uint8_t* base, uint32_t at, int field) {
  return int32_t(GetLE32(base + at + 8 + 4 * field));  // 0 x, 1 y, 2 minX, 3 minY, 4 maxX, 5 maxY
}
void PutSegmentField(uint8_t* base, uint32_t at, int field, int32_t v) {
  PutLE32(base + at + 8 + 4 * field, uint32_t(v));
}

// Length and count together in one aligned store, so that a program killed
// while logging never leaves a header whose length and count disagree.
void PutLengthAndCount(uint8_t* base, uint32_t at, uint32_t length, uint32_t count) {
  uint32_t word = (length & 0xFFFF) | (count << 16);
  // The atomic store needs a four-byte boundary, which holds because segments start at offset 0
  // and their lengths are multiples of 8. A segment of 2 points stores length 48 and count 2 as
  // the word 0x00020030.
  __atomic_store_n(reinterpret_cast<uint32_t*>(base + at), word, __ATOMIC_RELEASE);
}

int64_t ClockNow() { return trackLogHooks.clock ? trackLogHooks.clock() : Now(); }

// A current segment of -1 makes the next logged point open a new segment, since the old offset may
// now lie inside other data.
void ForgetCursors() {
  trackLog.currentSegment = -1;
  trackLog.cursor = LogCursor{};
  trackLog.playbackCursor = LogCursor{};
}

// Nothing in trackLog changes until the file has passed validation, so a failed call leaves the
// state as it was. Offsets are 32 bits wide, hence the refusal of larger files.
bool MapLog(const char* path) {
  platform::FileMapping m;
  if (!platform::MapFileReadWrite(path, m)) return false;
  uint32_t used = 0;
  int32_t points = 0;
  if (m.size > 0xFFFFFFFFu || !ValidateLog(m.data, uint32_t(m.size), &used, &points)) {
    platform::UnmapFile(m);
    return false;
  }
  trackLog.mapping = m;
  trackLog.base = m.data;
  trackLog.size = uint32_t(m.size);
  trackLog.used = used;
  trackLog.totalPoints = points;
  ForgetCursors();
  return true;
}

void UnmapLog() {
  if (!trackLog.base) return;
  platform::FlushMapping(trackLog.mapping);
  platform::UnmapFile(trackLog.mapping);
  trackLog.base = nullptr;
  trackLog.used = trackLog.size = 0;
  trackLog.totalPoints = 0;
  ForgetCursors();
}

// Drops whole segments from the front of data[0, *used) until at least `drop`
// bytes are gone; the rest moves to the front and the tail is zeroed.
void DropFront(uint8_t* data, uint32_t* used, int32_t* points, int64_t drop) {
  // Segments go whole because a point can be decoded only from its header onwards. With segments
  // of 288 bytes, a drop of 300 removes two of them, 576 bytes.
  if (drop <= 0) return;
  uint32_t at = 0;
  int32_t dropped = 0;
  while (at < *used && int64_t(at) < drop) {
    dropped += int32_t(SegmentCount(data, at));
    at += SegmentLength(data, at);
  }
  if (int64_t(at) < drop) Fatal(kLogDropTooMuch);
  std::memmove(data, data + at, *used - at);
  // The zeros form the new end mark: ValidateLog stops at a zero length and expects zeros behind
  // it. Old bytes left here would be read as another segment.
  std::memset(data + (*used - at), 0, at);
  *used -= at;
  *points -= dropped;
}

MapString TwoDigits(int32_t n) {
  MapString s(n);
  PadWithZeros(s, 2);
  return s;
}

const char* LineEnd() { return "\r\n"; }

}  // namespace

MapString LogPath() {
  MapString p = ProgramFolder();
  p.Append("maplog.bin");
  return p;
}

// Walks the chain from offset 0 until a length of zero and gives back where the used part ends and
// how many points it holds. The outputs are written only on success.
bool ValidateLog(const uint8_t* data, uint32_t size, uint32_t* used, int32_t* points) {
  if (!data || size < 4) return false;
  uint32_t at = 0;
  int64_t total = 0;
  for (;;) {
    if (uint64_t(at) + 2 > size) return false;
    uint32_t length = SegmentLength(data, at);
    if (length == 0) break;
    if (uint64_t(at) + 4 > size) return false;
    uint32_t count = SegmentCount(data, at);
    // A header takes as much room as four points, so 32 points need (32 + 4) * 8 = 288 bytes. The
    // check also rules out any length below 32, so the walk must move on and come to an end.
    if (length != (count + 4) * 8) return false;
    // The two bytes of the closing zero length must still fit behind the segment.
    if (uint64_t(at) + length >= uint64_t(size) - 2) return false;
    at += length;
    total += count;
  }
  // Only the 512 bytes behind the end mark are tested, not the whole free part, which keeps
  // opening a large log quick.
  uint32_t end = std::min<uint64_t>(uint64_t(at) + 2 + 512, size);
  for (uint32_t i = at + 2; i < end; ++i)
    if (data[i]) return false;
  *used = at;
  *points = int32_t(total);
  return true;
}

// An open log is accepted whatever its size; the configured size is compared only when the file is
// mapped here. A file of another size is rebuilt through a memory image that keeps its points, and
// one that is missing or fails validation is replaced by an empty log.
bool EnsureLogOpen() {
  if (trackLog.base) return true;
  if (settings.logFileSizeK < kLogMinSizeK) Fatal(kLogSizeTooSmall);
  const uint32_t wanted = uint32_t(settings.logFileSizeK) * 1024;
  MapString path = LogPath();
  if (MapLog(path.c_str()) && trackLog.size == wanted) return true;

  uint8_t* image = static_cast<uint8_t*>(heapAllocate(wanted));
  if (!image) return trackLog.base != nullptr;  // no memory: the log stays as it was
  std::memset(image, 0, wanted);
  if (trackLog.base) {
    uint32_t used = trackLog.used;
    int32_t points = trackLog.totalPoints;
    if (trackLog.size > wanted) {
      // Keep the newest data, with the margin a drop leaves free.
      int64_t drop = int64_t(used) - wanted + std::max<int64_t>(4, wanted / 6);
      // With 600000 bytes used and 524288 wanted, the margin is 87381 and the drop 163093. The
      // counts are local copies because the old mapping is closed right after the copy.
      DropFront(trackLog.base, &used, &points, drop);
    }
    std::memcpy(image, trackLog.base, used);
    // The old file is unmapped before it is deleted and written anew. MapLog finds the used size
    // and point count again by validating the new file.
    UnmapLog();
  }
  DeleteFileAt(path.c_str());
  bool written = WriteWholeFile(path.c_str(), image, wanted);
  heapFree(image);
  return written && MapLog(path.c_str());
}

// Makes a block of memory the log without copying it, so the block must stay alive while it is in
// use. The previous log is closed first, so a block that fails validation leaves no log open.
bool AttachLogImage(uint8_t* data, uint32_t size) {
  UnmapLog();
  uint32_t used = 0;
  int32_t points = 0;
  if (!ValidateLog(data, size, &used, &points)) return false;
  trackLog.base = data;
  trackLog.size = size;
  trackLog.used = used;
  trackLog.totalPoints = points;
  ForgetCursors();
  return true;
}

void DropOldest(uint32_t need) {
  if (!trackLog.base) return;
  // At least a sixth of the log is freed at once, so that a full log is not shifted for each new
  // segment. With size 524288, 524000 used and need 4096, the drop is 87093, which takes 303
  // segments of 288 bytes.
  int64_t keepFree = std::max<int64_t>(int64_t(need) + 4, trackLog.size / 6);
  int64_t drop = int64_t(trackLog.used) - trackLog.size + keepFree;
  if (drop > int64_t(trackLog.used)) Fatal(kLogDropTooMuch);
  DropFront(trackLog.base, &trackLog.used, &trackLog.totalPoints, drop);
  ForgetCursors();
}

void LogFix() {
  // Replayed fixes are kept out, otherwise playback would append the log to itself.
  if (!uiFix.valid || gpsReceiver.playback || !EnsureLogOpen()) return;
  MapPoint position{uiFix.x, uiFix.y};
  MapPoint snapped;
  if (settings.lockToRoad && trackLogHooks.snappedPosition &&
      trackLogHooks.snappedPosition(&snapped))
    position = snapped;
  LogPosition(position, ClockNow(), uiFix.altitude, uiFix.speedKmh, uiFix.course);
}

// Filters the fix against the last stored point, then appends it to the current segment or to a
// new one. The last position, speed and time change only when a point is stored, so slow movement
// adds up until it passes the limits.
void LogPosition(MapPoint position, int64_t t, int32_t altitude, int32_t speedKmh,
                 int32_t course) {
  if (!trackLog.base) return;
  const int64_t dx = int64_t(position.x) - trackLog.lastPosition.x;
  const int64_t dy = int64_t(position.y) - trackLog.lastPosition.y;
  const int64_t d = std::llabs(dx) + std::llabs(dy);
  const int32_t speed = std::clamp(speedKmh, 0, 255);
  // Two standstills in a row need a move of 13 units, which hides the wandering of a parked
  // receiver.
  if (speed == 0 && trackLog.lastSpeed == 0 && d < 13) return;
  // A move under 4 units is stored only when it marks a stop: speed 0 after 5 is kept, speed 0
  // after 1 is not.
  if (d < 4 && (speed != 0 || trackLog.lastSpeed < 2)) return;
  if (t == trackLog.lastTime) return;
  trackLog.lastTime = t;
  trackLog.lastSpeed = speed;

  uint8_t* base = trackLog.base;
  int32_t seg = trackLog.currentSegment;
  // Each step has to fit a signed byte, and the 10 bytes are one point plus the zero length that
  // ends the chain.
  bool append = seg >= 0 && SegmentCount(base, uint32_t(seg)) < kLogSegmentPoints &&
                std::llabs(dx) < 128 && std::llabs(dy) < 128 &&
                trackLog.size - trackLog.used >= 10;
  if (append) {
    // The time in a point is a 16-bit count of eighths of a second, so a segment spans at most
    // 8191 seconds. A clock set back gives a negative offset and also opens a new segment.
    int64_t offset = (t - int64_t(SegmentStart(base, uint32_t(seg)))) * 8;
    append = offset >= 0 && offset <= 65535;
  }
  int8_t stepX = 0, stepY = 0;
  if (append) {
    stepX = int8_t(dx);
    stepY = int8_t(dy);
  } else {
    // 288 bytes hold a header and 32 points. The drop moves the data and lowers trackLog.used, so
    // the new segment's offset may be taken only afterwards.
    if (trackLog.size - trackLog.used < 288) DropOldest(4096);
    seg = int32_t(trackLog.used);
    uint8_t* h = base + seg;
    PutLE32(h + 4, uint32_t(t));
    for (int f = 0; f < 6; ++f) PutSegmentField(base, uint32_t(seg), f, (f & 1) ? position.y : position.x);
    // Length and count come after the other fields: until this store the length is zero and a
    // reader sees the end of the log, not half a header. The first point then follows with steps
    // of 0.
    PutLengthAndCount(base, uint32_t(seg), kLogHeaderSize, 0);
    trackLog.used += kLogHeaderSize;
    trackLog.currentSegment = seg;
  }
  const uint32_t count = SegmentCount(base, uint32_t(seg));
  const uint32_t at = trackLog.used;
  // The header first: a point counted but not yet written reads as zeros,
  // which keeps the structure whole if the program dies in between.
  PutLengthAndCount(base, uint32_t(seg), (count + 5) * 8, count + 1);
  uint8_t* p = base + at;
  PutLE16(p, uint32_t((t - int64_t(SegmentStart(base, uint32_t(seg)))) * 8));
  PutLE16(p + 2, uint32_t(int16_t(std::clamp(altitude, -32768, 32767))));
  p[4] = uint8_t(stepX);
  p[5] = uint8_t(stepY);
  p[6] = uint8_t(speed);
  // Halving fits the course into a byte at a resolution of two degrees: 90 is kept as 45 and reads
  // back as 90, 91 becomes 46 and reads back as 92.
  p[7] = uint8_t((NormaliseAngle(course) + 1) / 2);
  trackLog.used += kLogPointSize;
  trackLog.totalPoints++;
  // WalkDrawnPoints skips a segment by this box, so a point outside it could be missing from the
  // map.
  PutSegmentField(base, uint32_t(seg), 2, std::min(SegmentField(base, uint32_t(seg), 2), position.x));
  PutSegmentField(base, uint32_t(seg), 3, std::min(SegmentField(base, uint32_t(seg), 3), position.y));
  PutSegmentField(base, uint32_t(seg), 4, std::max(SegmentField(base, uint32_t(seg), 4), position.x));
  PutSegmentField(base, uint32_t(seg), 5, std::max(SegmentField(base, uint32_t(seg), 5), position.y));
  trackLog.lastPosition = position;
  if (trackLog.window && trackLogHooks.pointCountChanged)
    trackLogHooks.pointCountChanged(trackLog.totalPoints);
}

void CloseLog() {
  // The playback loop reads the mapped bytes on the reader thread, which must have ended before
  // they are unmapped.
  if (gpsReceiver.playback && gpsReceiver.running) StopGpsNow();
  UnmapLog();
}

void ClearLog() {
  CloseLog();
  DeleteFileAt(LogPath().c_str());
  // The reset keeps the filters in LogPosition from comparing the first new fix with a point that
  // is gone.
  trackLog.lastTime = -1;
  trackLog.lastSpeed = 0;
  trackLog.lastPosition = MapPoint{0, 0};
}

void LogSizeChanged() {
  if (trackLog.base && uint32_t(settings.logFileSizeK) * 1024 != trackLog.size) {
    // EnsureLogOpen leaves an open log alone, so it has to be closed for the new size to take
    // effect. A closed log gets its size at the next opening.
    CloseLog();
    EnsureLogOpen();
  }
}

// ---------------------------------------------------------------------------
// Reading points.

bool PointAt(int32_t index, LogPoint* point) { return PointAt(trackLog.cursor, index, point); }

// The cursor remembers the segment's offset, the index of its first point, the last point decoded
// and that point's position. Rising indexes go on from there; a lower one starts again at the
// front, because steps can only be summed forward. With 32 points a segment, index 70 skips two
// segments by their headers and sums steps 0 to 6 of the third.
bool PointAt(LogCursor& c, int32_t index, LogPoint* point) {
  const uint8_t* base = trackLog.base;
  if (!base || index < 0 || index >= trackLog.totalPoints) return false;
  if (c.segment < 0 || index < c.segmentFirst + (c.inSegment < 0 ? 0 : c.inSegment)) {
    c.segment = 0;
    c.segmentFirst = 0;
    c.inSegment = -1;
  }
  uint32_t at = uint32_t(c.segment);
  for (;;) {
    if (at + kLogHeaderSize > trackLog.used) return false;
    uint32_t count = SegmentCount(base, at);
    if (index < c.segmentFirst + int32_t(count)) break;
    c.segmentFirst += int32_t(count);
    at += SegmentLength(base, at);
    c.segment = int32_t(at);
    c.inSegment = -1;
  }
  // Steps count from the header's position. The step of point 0 is zero, so the first addition
  // leaves it unchanged.
  if (c.inSegment < 0) c.position = MapPoint{SegmentField(base, at, 0), SegmentField(base, at, 1)};
  const int32_t want = index - c.segmentFirst;
  const uint8_t* pts = base + at + kLogHeaderSize;
  while (c.inSegment < want) {
    c.inSegment++;
    const uint8_t* q = pts + c.inSegment * kLogPointSize;
    // Wrapping as the device's adds do; a damaged log only gives odd points.
    c.position.x = int32_t(uint32_t(c.position.x) + uint32_t(int32_t(int8_t(q[4]))));
    c.position.y = int32_t(uint32_t(c.position.y) + uint32_t(int32_t(int8_t(q[5]))));
  }
  const uint8_t* q = pts + want * kLogPointSize;
  point->index = index;
  point->segment = int32_t(at);
  point->eighths = int64_t(SegmentStart(base, at)) * 8 + GetLE16(q);
  point->time = point->eighths / 8;
  point->position = c.position;
  point->altitude = int16_t(GetLE16(q + 2));
  point->speedKmh = q[6];
  point->course = int16_t(q[7] * 2);
  return true;
}

// ---------------------------------------------------------------------------
// Trips.

bool NextTrip(int32_t from, LogTrip* trip) {
  LogCursor c;
  LogPoint p;
  int32_t candidate = -1;
  int64_t candidateTime = 0;
  int32_t start = -1;
  for (int32_t i = std::max(from, 0); i < trackLog.totalPoints && PointAt(c, i, &p); ++i) {
    if (p.speedKmh == 0) {
      candidate = -1;
      continue;
    }
    // The candidate is the first moving point since a standstill, and it becomes the start once 6
    // km/h is reached within 600 seconds. Speeds 0, 2, 3, 7 at points 10 to 13 give a start at 11.
    if (candidate < 0 || p.time - candidateTime >= 600) {
      candidate = i;
      candidateTime = p.time;
    }
    if (p.speedKmh >= 6 && p.time - candidateTime < 600) {
      start = candidate;
      break;
    }
  }
  if (start < 0) return false;

  LogTrip t{};
  t.first = start;
  t.lastMoving = start;
  t.end = trackLog.totalPoints;
  LogPoint prev;
  PointAt(c, start, &prev);
  t.maxSpeed = prev.speedKmh;
  bool inStop = false;
  int64_t stopDistance = 0, stopSeconds = 0;
  for (int32_t i = start + 1; i < trackLog.totalPoints; ++i) {
    if (!PointAt(c, i, &p)) break;
    const int64_t dt = p.time - prev.time;
    // A clock set back starts a new trip as a long pause does.
    if (dt >= 600 || dt < 0) {
      t.end = i;
      break;
    }
    // A minute without points makes the distance doubtful; TripLines marks it with "(*)".
    if (dt > 60) t.gap = true;
    const int32_t factor = LatitudeFactor(prev.position.y);
    // Steps are in sixteenths of a map unit, so that short ones keep their fraction. East-west
    // steps shrink with latitude: 100 units at a factor of 512 give 800, which is 50 units.
    const int64_t sx = ((int64_t(p.position.x) - prev.position.x) * factor * 16 + 512) >> 10;
    const int64_t sy = (int64_t(p.position.y) - prev.position.y) * 16;
    const int64_t step = IntHypot(int32_t(std::clamp<int64_t>(sx, -(1 << 29), 1 << 29)),
                                  int32_t(std::clamp<int64_t>(sy, -(1 << 29), 1 << 29)));
    t.maxSpeed = std::max<int32_t>(t.maxSpeed, p.speedKmh);
    prev = p;
    // A stop begins at speed 0 and lasts until 6 km/h, so creeping in a queue does not split it.
    // Its distance and time are held apart and join the trip only if driving resumes: after 240
    // seconds they are added and count as one stop, at 600 the trip ends and they are left out.
    if (p.speedKmh == 0 || (inStop && p.speedKmh < 6)) {
      if (!inStop) {
        inStop = true;
        stopDistance = stopSeconds = 0;
      }
      stopDistance += step;
      stopSeconds += dt;
      if (stopSeconds >= 600) {
        t.end = i;
        break;
      }
      continue;
    }
    if (inStop) {
      inStop = false;
      t.stops++;
      t.distance16 += stopDistance;
      t.seconds += stopSeconds;
    }
    t.distance16 += step;
    t.seconds += dt;
    t.lastMoving = i;
  }
  // FindTrips searches on from the end, which must therefore lie beyond the start or its loop
  // would not finish.
  if (t.end <= start) t.end = start + 1;
  *trip = t;
  return true;
}

void FindTrips(std::vector<LogTrip>& trips) {
  trips.clear();
  int32_t from = 0;
  LogTrip t;
  while (from < trackLog.totalPoints && NextTrip(from, &t)) {
    // A trip without duration or without a second moving point is left out, but the search still
    // goes on behind it.
    if (t.seconds > 0 && t.lastMoving > t.first) trips.push_back(t);
    from = t.end;
  }
}

MapString PointAddress(const LogPoint& point, int32_t radius) {
  MapString a;
  if (trackLogHooks.streetAddress) a = trackLogHooks.streetAddress(point.position, point.course, radius);
  if (a.IsEmpty()) a = "Unknown";
  return a;
}

// Adds six lines: date, time and place, then address, for the start and for the last moving point;
// then distance with duration, and the speeds. The first line of each pair carries its point index
// behind a bar, which LogText cuts off.
void TripLines(const LogTrip& trip, StringList& lines) {
  const bool metric = settings.useMetric != 0;
  for (int32_t index : {trip.first, trip.lastMoving}) {
    LogPoint p{};
    PointAt(index, &p);
    MapString line = DateText(p.time);
    line.AppendSpace();
    line.Append(ClockText(p.time, false));
    if (trackLogHooks.placeName) {
      MapString place = trackLogHooks.placeName(p.position, 200);
      if (!place.IsEmpty()) {
        TitleCaseWords(place);
        line.AppendSpace();
        line.Append(place);
      }
    }
    line.AppendBar();
    line.AppendNumber(index);
    lines.Add(line.c_str());
    lines.Add(PointAddress(p, 50).c_str());
  }
  MapString distance = PaneDistanceText(int32_t(std::min<int64_t>(trip.distance16 / 16, INT32_MAX)), false);
  if (trip.gap) distance.Append("(*)");
  MapString line("%s / %s");
  line.ReplacePercentS(distance.c_str());
  line.ReplacePercentS(DurationText(trip.seconds).c_str());
  lines.Add(line.c_str());
  // Sixteenths of a metre per second times 3.6 is the factor 9/40. A distance16 of 16000 in 100
  // seconds gives 144000 / 4000 = 36 km/h.
  int64_t average = trip.seconds > 0 ? trip.distance16 * 9 / (trip.seconds * 40) : 0;
  MapString speeds("Av Spd: %s Max: %s Stops: %s");
  MapString av(DisplaySpeed(int32_t(average), metric));
  av.Append(SpeedUnitText(metric));
  MapString mx(DisplaySpeed(trip.maxSpeed, metric));
  mx.Append(SpeedUnitText(metric));
  speeds.ReplacePercentS(av.c_str());
  speeds.ReplacePercentS(mx.c_str());
  speeds.ReplacePercentS(MapString(trip.stops).c_str());
  lines.Add(speeds.c_str());
}

MapString DetailLine(const LogPoint& point) {
  const bool metric = settings.useMetric != 0;
  MapString s = ClockText(point.time, true);
  s.Append("  ");
  if (point.speedKmh >= 2) {
    MapString going("Going %s on");
    going.ReplacePercentS(CompassSectorWord(point.course));
    s.Append(going);
    s.AppendSpace();
    s.AppendNumber(DisplaySpeed(point.speedKmh, metric));
    s.Append(SpeedUnitText(metric));
  } else {
    s.Append("Stopped on ");
  }
  return s;
}

// ---------------------------------------------------------------------------
// Files.

bool CopyLogToBackup(const char* path) {
  if (!EnsureLogOpen()) return false;
  // The free part is left out, but the 8 extra bytes supply the zero length that ValidateLog
  // needs. With 1000 bytes used the backup has 1008.
  uint32_t n = std::min(trackLog.used + 8, trackLog.size);
  return WriteWholeFile(path, trackLog.base, n);
}

bool RestoreLogFromBackup(const char* path) {
  uint32_t n = 0;
  uint8_t* data = ReadWholeFile(path, &n);
  if (!data) {
    ShowWarningWith(textUnableToRead, FileNameOf(path).c_str());
    return false;
  }
  // The backup has been read by now, so an unreadable file leaves the current log untouched.
  // EnsureLogOpen later brings the restored file to the configured size.
  CloseLog();
  MapString log = LogPath();
  bool ok = WriteWholeFile(log.c_str(), data, n);
  FreeBlock(data);
  trackLog.lastTime = -1;
  trackLog.lastSpeed = 0;
  trackLog.lastPosition = MapPoint{0, 0};
  EnsureLogOpen();
  return ok;
}

MapString LogText(bool summary) {
  MapString out;
  if (!EnsureLogOpen()) return out;
  const bool metric = settings.useMetric != 0;
  if (summary) {
    std::vector<LogTrip> trips;
    FindTrips(trips);
    for (size_t k = 0; k < trips.size(); ++k) {
      if (k) out.Append(LineEnd());
      StringList lines;
      TripLines(trips[k], lines);
      for (int32_t i = 0; i < lines.count; ++i) {
        const char* bar = std::strchr(lines[i], '|');
        MapString line = bar ? MapString(lines[i]).Left(int32_t(bar - lines[i])) : MapString(lines[i]);
        out.Append(line);
        out.Append(LineEnd());
      }
    }
    return out;
  }
  LogPoint p;
  for (int32_t i = 0; i < trackLog.totalPoints && PointAt(i, &p); ++i) {
    MapString line = DateText(p.time);
    line.Append("  ");
    line.Append(ClockText(p.time, true));
    line.AppendSpace();
    line.Append(LatLonText(p.position.x, p.position.y, false));
    line.AppendSpace();
    line.Append(CompassSectorWord(p.course));
    line.AppendSpace();
    int32_t speed = DisplaySpeed(p.speedKmh, metric);
    line.AppendNumber(speed < 1 ? 0 : speed);
    line.Append(SpeedUnitText(metric));
    line.Append(" Alt: ");
    if (metric) {
      line.AppendNumber(p.altitude);
      line.Append(" m");
    } else {
      // Metres to feet in whole numbers: 100 m gives 328 ft.
      line.AppendNumber(int32_t(int64_t(p.altitude) * 3281 / 1000));
      line.Append(" ft");
    }
    line.AppendSpace();
    line.Append(PointAddress(p, 50));
    out.Append(line);
    out.Append(LineEnd());
  }
  return out;
}

bool SaveLogText(const char* path, bool summary) {
  MapString text = LogText(summary);
  return WriteWholeFile(path, text.c_str(), uint32_t(text.Length()));
}

namespace {

// Degrees with seven decimals from map units.
MapString Degrees(int32_t units, bool longitude) {
  const int64_t per100 = longitude ? 8511605 : 11111111;
  // units / per100 * 100 degrees, in 1e-7 degrees, rounded half away from zero.
  int64_t scaled = int64_t(units) * 1000000000LL;
  // Latitude 5000000 gives 450000004 with a remainder just over half, so it rounds to 450000005
  // and prints as 45.0000005. Without the padding the fraction would read as .5.
  int64_t q = scaled / per100;
  int64_t r = scaled % per100;
  if (2 * std::llabs(r) >= per100) q += units < 0 ? -1 : 1;
  MapString s;
  // The sign is written by hand because the whole part of a value such as -0.0000005 is 0 and
  // would lose it.
  if (q < 0) {
    s.AppendChar('-');
    q = -q;
  }
  s.AppendNumber(int32_t(q / 10000000));
  s.AppendChar('.');
  MapString frac(int32_t(q % 10000000));
  PadWithZeros(frac, 7);
  s.Append(frac);
  return s;
}

// Local seconds to an ISO time in UTC, with the offset the clock has now.
MapString UtcTimeText(int64_t localSeconds) {
  int64_t t = localSeconds - (platform::LocalSeconds() - platform::UtcSeconds());
  // Rounds down for times before 1970 as well, so the seconds of the day stay between 0 and 86399:
  // -1 becomes day -1, second 86399.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  int64_t secs = t - days * 86400;
  // Days are counted from 1 March of year 0, which puts the leap day at the end of the counted
  // year. January and February then belong to the next calendar year, hence the late year++. Day
  // 11016 comes out as day 365 of year 1999, which is 2000-02-29.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) year++;
  MapString s{int32_t(year)};
  PadWithZeros(s, 4);
  s.AppendChar('-');
  s.Append(TwoDigits(int32_t(month)));
  s.AppendChar('-');
  s.Append(TwoDigits(int32_t(day)));
  s.AppendChar('T');
  s.Append(TwoDigits(int32_t(secs / 3600)));
  s.AppendChar(':');
  s.Append(TwoDigits(int32_t(secs / 60 % 60)));
  s.AppendChar(':');
  s.Append(TwoDigits(int32_t(secs % 60)));
  s.AppendChar('Z');
  return s;
}

}  // namespace

// Writes each trip as one track segment, ending at its last moving point so that the final
// standstill is left out. Without a log the result is still a complete document with an empty
// track.
MapString LogGpx() {
  MapString out(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Quillmere\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
      " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"\n"
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
      "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
      "<trk>\n<name>Quillmere track log</name>\n");
  if (EnsureLogOpen()) {
    std::vector<LogTrip> trips;
    FindTrips(trips);
    LogPoint p;
    for (const LogTrip& trip : trips) {
      out.Append("<trkseg>\n");
      for (int32_t i = trip.first; i <= trip.lastMoving && PointAt(i, &p); ++i) {
        out.Append("<trkpt lat=\"");
        out.Append(Degrees(p.position.y, false));
        out.Append("\" lon=\"");
        out.Append(Degrees(p.position.x, true));
        out.Append("\"><ele>");
        out.AppendNumber(p.altitude);
        out.Append("</ele><time>");
        out.Append(UtcTimeText(p.time));
        out.Append("</time><extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>");
        // km/h to metres per second with two decimals.
        int32_t cms = (int32_t(p.speedKmh) * 1000 + 18) / 36;
        out.AppendNumber(cms / 100);
        out.AppendChar('.');
        // 29 km/h gives 806 and is written as 8.06, so the leading zero matters.
        out.Append(TwoDigits(cms % 100));
        out.Append("</gpxtpx:speed><gpxtpx:course>");
        out.AppendNumber(p.course);
        out.Append("</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>\n");
      }
      out.Append("</trkseg>\n");
    }
  }
  out.Append("</trk>\n</gpx>\n");
  return out;
}

bool SaveLogGpx(const char* path) {
  MapString text = LogGpx();
  return WriteWholeFile(path, text.c_str(), uint32_t(text.Length()));
}

// ---------------------------------------------------------------------------
// Playback.

void PlaybackLoop(uint32_t keepAwakeMs) {
  gpsReceiver.state = GpsLogPlayBack;
  LogPoint p;
  int32_t index = trackLog.playbackIndex;
  if (!PointAt(trackLog.playbackCursor, index, &p)) return;
  bool first = true;
  int64_t offset = 0;
  uint32_t lastTicks = 0, lastKeepAwake = 0;
  while (gpsReceiver.stopRequest == 0) {
    const uint32_t ticks = gpsTicks();
    const int64_t now = ticks / 125;
    // The offset ties log time to the tick counter so that the waiting point is due at once. It is
    // set anew when the 32-bit counter wraps, as the old offset would then make the point wait for
    // weeks.
    if (first || ticks < lastTicks) {
      offset = now - p.eighths;
      lastKeepAwake = ticks;
      first = false;
    }
    lastTicks = ticks;
    if (settings.disableAutoPowerOff && ticks - lastKeepAwake >= keepAwakeMs) {
      if (gpsHooks.keepAwake) gpsHooks.keepAwake();
      lastKeepAwake = ticks;
    }
    const int64_t due = p.eighths + offset;
    if (now < due) {
      // Sleeps are cut to 12 eighths, 1.5 seconds, so that a stop request is noticed soon. A point
      // 5 seconds ahead is reached in sleeps of 12, 12, 12 and 4 eighths.
      gpsSleep(uint32_t(std::min<int64_t>(due - now, 12)) * 125);
      continue;
    }
    {
      ProgramLockGuard lock;
      liveFix.x = p.position.x;
      liveFix.y = p.position.y;
      liveFix.valid = 1;
      liveFix.gsvCycles = 0;
      liveFix.altitude = p.altitude;
      liveFix.speedKmh = p.speedKmh;
      liveFix.speed = int16_t(DisplaySpeed(p.speedKmh, settings.useMetric != 0));
      liveFix.course = p.course;
      if (p.speedKmh > 5) liveFix.heading = uint16_t(p.course);
    }
    // The lock is released before this call, as the argument false tells Notify.
    Notify(false);
    trackLog.playbackIndex = ++index;
    if (!PointAt(trackLog.playbackCursor, index, &p)) break;  // the end of the log
  }
}

bool StartPlayback(int32_t index) {
  LogPoint p;
  if (!EnsureLogOpen() || !PointAt(index, &p)) {
    ShowInfo("No Log Data");
    return false;
  }
  // The point was checked first, so a bad index does not stop a running receiver. The old thread
  // must have ended before the playback index and cursor change, and both must be set before the
  // new one starts.
  StopGpsNow();
  trackLog.playbackIndex = index;
  trackLog.playbackCursor = LogCursor{};
  gpsReceiver.playback = true;
  if (!StartGps()) {
    // Left set, the flag would keep LogFix from recording.
    gpsReceiver.playback = false;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The track on the map.

namespace {

// Walks the drawn points of the segments in view: a point is drawn when its
// screen position is at least 10 pixels (sum of the axis distances) from the
// last one drawn. visit gets the point and its screen position.
template <class Visit>
void WalkDrawnPoints(Visit visit) {
  if (!trackLog.base || theView.zoomShift > 6) return;
  MapRect box = VisibleBox(16 << theView.zoomShift);
  LogCursor c;
  LogPoint p;
  int32_t first = 0;
  bool haveLast = false;
  MapPoint last{0, 0};
  for (uint32_t at = 0; at + kLogHeaderSize <= trackLog.used;) {
    const uint32_t count = SegmentCount(trackLog.base, at);
    MapRect seg{SegmentField(trackLog.base, at, 2), SegmentField(trackLog.base, at, 3),
                SegmentField(trackLog.base, at, 4), SegmentField(trackLog.base, at, 5)};
    if (RectsOverlap(seg, box)) {
      for (int32_t i = first; i < first + int32_t(count) && PointAt(c, i, &p); ++i) {
        MapPoint s = p.position;
        MapToScreen(s);
        // The last drawn point carries over from one segment to the next, so the spacing stays
        // even across the join. A shift of 6 and 3 pixels is skipped, one of 6 and 4 is drawn.
        if (haveLast && std::abs(s.x - last.x) + std::abs(s.y - last.y) < 10) continue;
        haveLast = true;
        last = s;
        visit(p, s);
      }
    }
    // Skipped segments count too, because PointAt takes indexes over the whole log.
    first += int32_t(count);
    at += SegmentLength(trackLog.base, at);
  }
}

}  // namespace

void DrawTrack() {
  if (!EnsureLogOpen()) return;
  SetDrawColour(15);
  SetBrushWidth(4);
  WalkDrawnPoints([](const LogPoint&, MapPoint s) { StampBrush(s.x, s.y); });
  SetBrushWidth(1);
}

// Searches only the points that DrawTrack would stamp in the current view, so the user can pick
// just what is on the map. The outputs stay untouched when nothing is near enough.
bool NearestTrackPoint(MapPoint point, int32_t limit, LogPoint* found, int32_t* distance) {
  if (!EnsureLogOpen()) return false;
  int32_t best = limit;
  bool any = false;
  WalkDrawnPoints([&](const LogPoint& p, MapPoint) {
    const int64_t dx = std::clamp<int64_t>(int64_t(p.position.x) - point.x, -(1 << 30), 1 << 30);
    const int64_t dy = std::clamp<int64_t>(int64_t(p.position.y) - point.y, -(1 << 30), 1 << 30);
    // The 5 units taken off widen the catch: a limit of 20 accepts a point at distance 24 but not
    // at 25. The distance given back can thus be as low as -5.
    int32_t d = IntHypot(int32_t(dx), int32_t(dy)) - 5;
    if (d < best) {
      best = d;
      *found = p;
      any = true;
    }
  });
  if (any) *distance = best;
  return any;
}

// The receiver and the renderer reach the log only through these pointers; until they are set,
// fixes are not recorded by way of the hook.
void InstallTrackLog() {
  gpsHooks.logFix = LogFix;
  gpsHooks.playbackLoop = PlaybackLoop;
  renderHooks.gpsTrail = DrawTrack;
}
