// The GPS track log: "maplog.bin" in the program folder, a file of fixed size
// used in place through a read-write mapping. It holds segments of up to 508
// points back to back; each point is 8 bytes, a time offset and a one-byte
// step from the point before. When the file is full the oldest segments are
// dropped. Trips are found in the points for the summary view; the log is
// copied to backups, written as text or GPX, replayed through the receiver's
// hand-off and drawn on the map.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mapstring.h"
#include "platform/base/filesys.h"

constexpr int kLogHeaderSize = 32;
constexpr int kLogPointSize = 8;
constexpr int kLogSegmentPoints = 508;
constexpr int kLogMinSizeK = 10;
constexpr int kLogMaxSizeK = 256;

// Internal-error codes of the log.
constexpr int32_t kLogSizeTooSmall = 5401;   // "File Size (K)" below 10
constexpr int32_t kLogDropTooMuch = 5402;    // dropping more than the log holds

// One point read back, with its place in the log.
struct LogPoint {
  int32_t index;         // global point index
  int32_t segment;       // offset of its segment's header
  int64_t time;          // seconds since 1970, device local time
  int64_t eighths;       // the same in eighths of a second
  MapPoint position;     // map units
  int16_t altitude;      // metres
  uint8_t speedKmh;
  int16_t course;        // degrees (stored / 2, times 2)
};

// Sequential access by global point index without walking from the start each
// time: the segment, the index within it and the running position.
struct LogCursor {
  int32_t segment = -1;     // header offset, -1 before the first use
  int32_t segmentFirst = 0; // global index of the segment's first point
  int32_t inSegment = -1;   // index within the segment of the point at `position`
  MapPoint position{0, 0};
};

struct TrackLog {
  platform::FileMapping mapping;
  uint8_t* base = nullptr;    // mapped file, null when closed
  uint32_t used = 0;          // bytes of segment data
  uint32_t size = 0;          // file size
  int32_t totalPoints = 0;
  int32_t currentSegment = -1;  // header offset of the segment being appended to
  MapPoint lastPosition{0, 0};
  int64_t lastTime = -1;
  int32_t lastSpeed = 0;
  LogCursor cursor;             // the window's and the map's cursor
  LogCursor playbackCursor;     // the reader thread's, during playback
  int32_t playbackIndex = 0;    // next point to replay
  void* window = nullptr;       // the open log window
};
extern TrackLog trackLog;

// Services of later modules; each may stay null.
struct TrackLogHooks {
  // The road-snapped position when "Lock To Road" has a current one.
  bool (*snappedPosition)(MapPoint* position) = nullptr;
  // The address of the nearest street within radius of a point driven at
  // course (empty when there is none), and the place name of the nearest
  // street within radius (empty when none).
  MapString (*streetAddress)(MapPoint point, int32_t course, int32_t radius) = nullptr;
  MapString (*placeName)(MapPoint point, int32_t radius) = nullptr;
  // The open log window's list is told the new point count.
  void (*pointCountChanged)(int32_t count) = nullptr;
  // Local seconds since 1970 (default: the system clock).
  int64_t (*clock)() = nullptr;
};
extern TrackLogHooks trackLogHooks;

// "maplog.bin" in the program folder.
MapString LogPath();

// Checks the segment structure of a log image: every length is (count + 4) x 8,
// the data stays below size - 2, and the bytes after the terminating zero
// length (at most 512 of them) are 0. Gives the used bytes and point count.
bool ValidateLog(const uint8_t* data, uint32_t size, uint32_t* used, int32_t* points);

bool EnsureLogOpen();
// Uses a log image in memory as the log (tools, benchmarks and the fuzz
// target): validated as a file is; the caller keeps the bytes alive until
// CloseLog.
bool AttachLogImage(uint8_t* data, uint32_t size);
void LogFix();
// The body of LogFix for one position at local time t.
void LogPosition(MapPoint position, int64_t t, int32_t altitude, int32_t speedKmh,
                 int32_t course);
void CloseLog();
void ClearLog();
void LogSizeChanged();
// Drops the oldest whole segments so that at least max(need + 4, size / 6)
// bytes are free afterwards.
void DropOldest(uint32_t need);

// The point at a global index, through the log's cursor (or a given one).
bool PointAt(int32_t index, LogPoint* point);
bool PointAt(LogCursor& cursor, int32_t index, LogPoint* point);

// ---------------------------------------------------------------------------
// Trips.
struct LogTrip {
  int32_t first;        // index of the first point
  int32_t lastMoving;   // index of the last moving point
  int32_t end;          // where the next trip search starts
  int64_t distance16;   // ground distance in sixteenths of a map unit
  int64_t seconds;      // driving time, stops between moving points included
  int32_t maxSpeed;     // km/h
  int32_t stops;
  bool gap;             // a step of more than 60 s without a point
};

// The trip starting at or after point `from`; false when there is none.
bool NextTrip(int32_t from, LogTrip* trip);
// All trips with time and a moving point, oldest first.
void FindTrips(std::vector<LogTrip>& trips);
// The six summary lines of a trip; line 0 and 2 carry "|" and the point index.
void TripLines(const LogTrip& trip, StringList& lines);

// The two lines of a point in the detail view.
MapString DetailLine(const LogPoint& point);
MapString PointAddress(const LogPoint& point, int32_t radius);

// ---------------------------------------------------------------------------
// Files.
// The used bytes and the 8 after them (within the file).
bool CopyLogToBackup(const char* path);
// Replaces the log with the backup's content and opens it at the configured
// size. "Unable to read file: %s" when the backup cannot be read.
bool RestoreLogFromBackup(const char* path);
// Detail or summary text with CR LF line ends, written in one piece.
MapString LogText(bool summary);
bool SaveLogText(const char* path, bool summary);
// GPX 1.1: one track, one segment per trip, with time (UTC), elevation, and
// speed and course as Garmin track point extensions.
MapString LogGpx();
bool SaveLogGpx(const char* path);

// ---------------------------------------------------------------------------
// Playback on the reader thread: replays from trackLog.playbackIndex with the
// recorded timing into liveFix until a stop or the end of the log.
void PlaybackLoop(uint32_t keepAwakeMs);
// Starts the receiver in playback mode from a point: "No Log Data" when there
// is no such point.
bool StartPlayback(int32_t index);

// ---------------------------------------------------------------------------
// The map: dots at least 10 pixels apart for the segments in view, and the
// drawn point nearest to a position (its distance less 5) within a limit.
void DrawTrack();
bool NearestTrackPoint(MapPoint point, int32_t limit, LogPoint* found, int32_t* distance);

// Fills the receiver's and the renderer's hooks of the log.
void InstallTrackLog();
